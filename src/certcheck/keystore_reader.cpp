#include "certcheck/keystore_reader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "certcheck/java_object.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {
namespace {

constexpr std::string_view kJksMagic = "\xFE\xED\xFE\xED";
constexpr std::string_view kJceksMagic = "\xCE\xCE\xCE\xCE";
constexpr size_t kDigestSize = 20;  // SHA-1
constexpr size_t kHeaderSize = 12;  // magic, version, entry count
// The salt the keystore's digest is keyed with after the password.
constexpr std::string_view kDigestSalt = "Mighty Aphrodite";

constexpr std::uint32_t kPrivateKeyTag = 1;
constexpr std::uint32_t kTrustedCertificateTag = 2;
constexpr std::uint32_t kSecretKeyTag = 3;  // JCEKS alone

// The fewest bytes an entry takes: a tag, an empty alias, a timestamp and
// an empty certificate of a version 1 keystore. A count of more entries
// than the bytes can hold at that size is refused before any is read.
constexpr size_t kSmallestEntry = 4 + 2 + 8 + 4;
// The fewest bytes a certificate of a chain takes, in the same way.
constexpr size_t kSmallestCertificate = 4;

// Big-endian fields taken from the front of the bytes left; a field that
// is not all there leaves the bytes as they were.
struct Fields {
  std::string_view left;

  std::optional<std::string_view> take(size_t n) {
    if (n > left.size()) {
      return std::nullopt;
    }
    const std::string_view taken = left.substr(0, n);
    left.remove_prefix(n);
    return taken;
  }

  std::optional<std::uint64_t> number(size_t size) {
    const std::optional<std::string_view> bytes = take(size);
    if (!bytes) {
      return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : *bytes) {
      n = (n << 8) | static_cast<unsigned char>(c);
    }
    return n;
  }
};

// Reads the entries one by one; the first fault ends the reading.
struct EntryReader {
  Fields fields;
  bool version2;
  Keystore& store;
  std::uint64_t entry = 0;  // 1-based, of count
  std::uint64_t count = 0;

  bool fail(const std::string& what) {
    store.fault = "entry " + std::to_string(entry) + " of " +
                  std::to_string(count) + ": " + what;
    return false;
  }

  std::optional<std::uint64_t> number(size_t size, const char* what) {
    std::optional<std::uint64_t> n = fields.number(size);
    if (!n) {
      (void)fail(std::string("cut off in its ") + what);
    }
    return n;
  }

  // A field of the length given in the size bytes before it.
  std::optional<std::string_view> counted(size_t size, const char* what) {
    const std::optional<std::uint64_t> length = number(size, what);
    if (!length) {
      return std::nullopt;
    }
    if (*length > fields.left.size()) {
      (void)fail(std::string(what) + " of " + std::to_string(*length) +
                 " bytes runs past the end (" +
                 std::to_string(fields.left.size()) + " left)");
      return std::nullopt;
    }
    return fields.take(static_cast<size_t>(*length));
  }

  bool certificate(std::string_view alias) {
    KeystoreCertificate cert;
    cert.alias = alias;
    if (version2) {
      const std::optional<std::string_view> type =
          counted(2, "certificate type");
      if (!type) {
        return false;
      }
      if (*type != "X.509") {
        cert.error = "a certificate of a type other than X.509";
      }
    }
    const std::optional<std::string_view> der = counted(4, "certificate");
    if (!der) {
      return false;
    }
    cert.der = *der;
    store.certificates.push_back(std::move(cert));
    return true;
  }

  bool chain(std::string_view alias) {
    // The protected key is stepped over: it is neither decrypted nor kept.
    if (!counted(4, "protected key")) {
      return false;
    }
    const std::optional<std::uint64_t> length = number(4, "chain length");
    if (!length) {
      return false;
    }
    if (*length > fields.left.size() / kSmallestCertificate) {
      return fail("a chain of " + std::to_string(*length) +
                  " certificates, more than the bytes left can hold");
    }
    for (std::uint64_t i = 0; i < *length; ++i) {
      if (!certificate(alias)) {
        return false;
      }
    }
    return true;
  }

  // A secret key is a serialized Java object whose length is written
  // nowhere: the object is walked to find its end, and nothing of it kept.
  bool secret_key() {
    const std::optional<size_t> length = java_object_length(fields.left);
    if (!length) {
      return fail(
          "a secret key whose serialized Java object does not parse; it and "
          "the entries after it are not read");
    }
    fields.left.remove_prefix(*length);
    return true;
  }

  bool next() {
    ++entry;
    const std::optional<std::uint64_t> tag = number(4, "tag");
    if (!tag) {
      return false;
    }
    const std::optional<std::string_view> alias = counted(2, "alias");
    if (!alias || !number(8, "timestamp")) {
      return false;
    }
    switch (*tag) {
      case kPrivateKeyTag:
        return chain(*alias);
      case kTrustedCertificateTag:
        return certificate(*alias);
      case kSecretKeyTag:
        if (store.jceks) {
          return secret_key();
        }
        break;
      default:
        break;
    }
    return fail("an entry of unknown tag " + std::to_string(*tag));
  }
};

bool header_fault(Keystore& store, std::string fault) {
  store.fault = std::move(fault);
  store.header_fault = true;
  return false;
}

void append_unit(std::string& out, std::uint32_t unit) {
  out += static_cast<char>((unit >> 8) & 0xFF);
  out += static_cast<char>(unit & 0xFF);
}

// The code point of the UTF-8 sequence at text[i], moving i past it; empty
// for a sequence that is not well formed.
std::optional<std::uint32_t> utf8_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t at) {
    return static_cast<unsigned char>(text[at]);
  };
  const unsigned char lead = byte(i);
  size_t extra = 0;
  std::uint32_t cp = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    extra = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    extra = 2;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    extra = 3;
    cp = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (extra >= text.size() - i) {
    return std::nullopt;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  i += extra;
  return cp;
}

// The password as the keystore's digest takes it: UTF-16BE code units.
std::string utf16be_password(std::string_view password) {
  std::string out;
  out.reserve(password.size() * 2);
  for (size_t i = 0; i < password.size(); ++i) {
    const std::optional<std::uint32_t> cp = utf8_code_point(password, i);
    if (!cp) {
      OPENSSL_cleanse(out.data(), out.size());
      out.clear();
      for (const char c : password) {
        append_unit(out, static_cast<unsigned char>(c));
      }
      return out;
    }
    if (*cp >= 0x10000) {
      append_unit(out, 0xD800 + ((*cp - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((*cp - 0x10000) & 0x3FF));
    } else {
      append_unit(out, *cp);
    }
  }
  return out;
}

}  // namespace

bool is_keystore(std::string_view bytes) {
  const std::string_view magic = bytes.substr(0, 4);
  return magic == kJksMagic || magic == kJceksMagic;
}

Keystore parse_keystore(std::string_view bytes) {
  Keystore store;
  store.jceks = bytes.substr(0, 4) == kJceksMagic;
  if (bytes.size() < kHeaderSize + kDigestSize) {
    (void)header_fault(store, "cut off: " + std::to_string(bytes.size()) +
                                  " bytes, too few for a keystore");
    return store;
  }
  store.covered = bytes.substr(0, bytes.size() - kDigestSize);
  store.digest = bytes.substr(store.covered.size());
  Fields header{store.covered.substr(4)};
  const std::uint64_t version = header.number(4).value_or(0);
  const std::uint64_t count = header.number(4).value_or(0);
  if (version != 1 && version != 2) {
    (void)header_fault(
        store, "version " + std::to_string(version) + ", where 1 or 2 is read");
    return store;
  }
  if (count > header.left.size() / kSmallestEntry) {
    (void)header_fault(store, "an entry count of " + std::to_string(count) +
                                  ", more than the file can hold");
    return store;
  }
  store.entries = count;
  EntryReader reader{header, version == 2, store, 0, count};
  while (reader.entry < count) {
    if (!reader.next()) {
      return store;
    }
  }
  if (!reader.fields.left.empty()) {
    store.fault = std::to_string(reader.fields.left.size()) +
                  " bytes after the last entry";
  }
  return store;
}

bool keystore_digest_matches(const Keystore& store, std::string_view password) {
  if (store.digest.size() != kDigestSize) {
    return false;
  }
  std::string units = utf16be_password(password);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool done =
      ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) == 1 &&
      EVP_DigestUpdate(ctx.get(), units.data(), units.size()) == 1 &&
      EVP_DigestUpdate(ctx.get(), kDigestSalt.data(), kDigestSalt.size()) ==
          1 &&
      EVP_DigestUpdate(ctx.get(), store.covered.data(), store.covered.size()) ==
          1 &&
      EVP_DigestFinal_ex(ctx.get(), md, &size) == 1;
  OPENSSL_cleanse(units.data(), units.size());
  return done && size == kDigestSize &&
         CRYPTO_memcmp(md, store.digest.data(), kDigestSize) == 0;
}

}  // namespace certcheck
