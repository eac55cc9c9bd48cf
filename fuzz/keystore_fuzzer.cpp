// The keystore parser and the file reader over it, on bytes that begin with
// a keystore's magic more often than chance would have it: every
// certificate the parser finds must lie inside the bytes, and the reader
// must make the same records with and without a password, which only
// checks the digest.
// The walk over a serialized Java object (a JCEKS secret key) is run on the
// bytes too, and must end inside them.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "certcheck/file_records.h"
#include "certcheck/java_object.h"
#include "certcheck/keystore_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "keystore: %s\n", what);
  std::abort();
}

void parse(std::string_view bytes) {
  const certcheck::Keystore store = certcheck::parse_keystore(bytes);
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  for (const certcheck::KeystoreCertificate& cert : store.certificates) {
    if (!cert.der.empty() &&
        (cert.der.data() < begin || cert.der.data() + cert.der.size() > end)) {
      fail("a certificate outside the bytes");
    }
  }
  if (store.header_fault && !store.certificates.empty()) {
    fail("certificates from a keystore whose header is refused");
  }
  if (store.fault.empty() && store.header_fault) {
    fail("a header fault without a reason");
  }
}

// Returns how many records the reader sent.
size_t read(std::string_view bytes, const char* password) {
  const auto path = std::make_shared<const std::string>("fuzz");
  // A fixed moment, so a crash reproduces whatever the day.
  const certcheck::JudgingTime at =
      certcheck::judging_time(std::time_t{1798761600}, std::time_t{30} * 86400);
  certcheck::Pkcs12Access access;
  if (password != nullptr) {
    access.password = password;
    access.password_size = static_cast<int>(std::string_view(password).size());
  }
  size_t seen = 0;
  const certcheck::FileRecords result = certcheck::for_each_file_record(
      path, bytes, at, access, [&](certcheck::CertificateRecord&&) {
        ++seen;
        return true;
      });
  if (result.records != seen) {
    fail("the count of records is not the records sent");
  }
  return seen;
}

}  // namespace

// libFuzzer's entry point, which no header declares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks JKS, JCEKS or the bytes as they are.
  std::string input;
  if (!bytes.empty() && bytes[0] == 'J') {
    input = std::string("\xFE\xED\xFE\xED") + std::string(bytes.substr(1));
  } else if (!bytes.empty() && bytes[0] == 'C') {
    input = std::string("\xCE\xCE\xCE\xCE") + std::string(bytes.substr(1));
  } else {
    input = std::string(bytes);
  }
  if (const std::optional<size_t> n = certcheck::java_object_length(input)) {
    if (*n > input.size()) {
      fail("a serialized object longer than the bytes");
    }
  }
  parse(input);
  // A password only checks the digest: it never takes a record away.
  if (read(input, nullptr) != read(input, "changeit")) {
    fail("a password changed how many records the keystore gave");
  }
  ERR_clear_error();
  return 0;
}
