/*
 * Writes test keystores byte by byte in big-endian framing: a magic number, a version, an entry
 * count, the entries, any extra bytes, and then a SHA-1 digest over the password, a fixed phrase
 * and everything before it. KeystoreLayout's fields let tests change the count, the magic and the
 * trailing bytes, and an entry's tag can differ from its kind. sealed_key_object builds a
 * serialized key object that tests can use as an entry's protected key.
 */
#include "support/keystore_writer.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace test_pki {
namespace {

void put(std::string& out, std::uint64_t value, int bytes) {
  // Writes the low bytes of the value, most significant first: put(out, 0x0102, 2) appends 01 02,
  // and higher bytes are dropped.
  for (int i = bytes - 1; i >= 0; --i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void put_counted(std::string& out, const std::string& bytes, int length_bytes) {
  put(out, bytes.size(), length_bytes);
  out += bytes;
}

void put_certificate(std::string& out, const std::string& der,
                     const std::string& type, std::uint32_t version) {
  // A type string comes before the certificate only in version 2.
  if (version == 2) {
    put_counted(out, type, 2);
  }
  put_counted(out, der, 4);
}

std::string utf(const std::string& text) {
  std::string out;
  put_counted(out, text, 2);
  return out;
}

}  // namespace

std::string sealed_key_object() {
  const std::string uid(8, '\x11');
  const std::string object("\xAC\xED\x00\x05\x73", 5);
  // The class, without fields of its own, then its superclass with four;
  // "[B" is handle 2, "Ljava/lang/String;" handle 3.
  // Appended piece by piece: GCC 12 warns falsely of overlapping copies in
  // long chains of std::string operator+.
  std::string s;
  const auto add = [&s](std::initializer_list<std::string> pieces) {
    for (const std::string& piece : pieces) {
      s += piece;
    }
  };
  add({object,
       "\x72",
       utf("com.example.SealedKey"),
       uid,
       std::string("\x02\x00\x00", 3),
       "\x78",
       "\x72",
       utf("javax.crypto.SealedObject"),
       uid,
       std::string("\x02\x00\x04", 3),
       "[",
       utf("encodedParams"),
       "\x74",
       utf("[B"),  //
       "[",
       utf("encryptedContent"),
       std::string("\x71\x00\x7E\x00\x02", 5),  //
       "L",
       utf("paramsAlg"),
       "\x74",
       utf("Ljava/lang/String;"),  //
       "L",
       utf("sealAlg"),
       std::string("\x71\x00\x7E\x00\x03", 5),
       "\x78\x70"});
  // The values: a byte array whose class is handle 5, one that refers to
  // it, and two strings.
  add({"\x75\x72", utf("[B"), uid, std::string("\x02\x00\x00\x78\x70", 5)});
  // The first array is a four-byte length followed by its three bytes.
  put(s, 3, 4);
  s += "abc";
  s += std::string("\x75\x71\x00\x7E\x00\x05", 6);
  // The second array holds sixteen bytes of one filler value.
  put(s, 16, 4);
  s += std::string(16, '\x5A');
  add({"\x74", utf("PBEWithMD5AndTripleDES"), "\x74",
       utf("PBEWithMD5AndTripleDES")});
  return s;
}

std::string to_keystore(const std::vector<KeystoreEntry>& entries,
                        const KeystoreLayout& layout) {
  std::string out = layout.jceks ? "\xCE\xCE\xCE\xCE" : "\xFE\xED\xFE\xED";
  put(out, layout.version, 4);
  put(out,
      layout.entry_count < 0 ? entries.size()
                             : static_cast<std::uint64_t>(layout.entry_count),
      4);
  for (const KeystoreEntry& e : entries) {
    put(out, e.tag != 0 ? e.tag : e.kind, 4);
    put_counted(out, e.alias, 2);
    put(out, 1700000000000, 8);  // a timestamp in milliseconds
    switch (e.kind) {
      case KeystoreEntry::trusted:
        // A trusted entry writes only its first certificate, and at(0) throws if it has none.
        put_certificate(out, e.certificates.at(0), e.type, layout.version);
        break;
      case KeystoreEntry::key:
        put_counted(out, e.protected_key, 4);
        put(out, e.certificates.size(), 4);
        for (const std::string& der : e.certificates) {
          put_certificate(out, der, e.type, layout.version);
        }
        break;
      case KeystoreEntry::secret:
        // A secret entry's bytes are appended raw, with no length or count.
        for (const std::string& bytes : e.certificates) {
          out += bytes;
        }
        break;
    }
  }
  // after_entries goes in before the digest is computed, so the digest covers it.
  out += layout.after_entries;
  std::string keyed;
  // Each password unit is written as two big-endian bytes, followed by the fixed phrase and then
  // the keystore body.
  for (const char16_t unit : layout.password) {
    put(keyed, unit, 2);
  }
  keyed += "Mighty Aphrodite";
  keyed += out;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(keyed.data(), keyed.size(), md, &size, EVP_sha1(), nullptr) !=
      1) {
    throw std::runtime_error("to_keystore: SHA-1");
  }
  out.append(reinterpret_cast<const char*>(md), size);
  return out;
}

size_t keystore_first_certificate_length_at(const KeystoreLayout& layout,
                                            const std::string& alias) {
  // The offset of the first entry's four-byte certificate length is 12 bytes of header, a 4-byte
  // tag, the alias with its 2-byte length and an 8-byte timestamp, plus 7 bytes of type in version
  // 2. For alias "ca" in version 2, that is 12+4+2+2+8+7 = 35.
  return 12 + 4 + 2 + alias.size() + 8 + (layout.version == 2 ? 2 + 5 : 0);
}

}  // namespace test_pki
