// Opening a PKCS#12 file for its certificates. Nothing here prints.
#pragma once

#include <optional>
#include <string>

#include "certcheck/certificate_list.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {

enum class Pkcs12Outcome {
  opened,         // certificates holds every certificate bag
  locked,         // no password tried verifies the file
  undecryptable,  // a password verifies, yet a bag would not decrypt
  unparsable,     // its contents are not PKCS#12 bags
  too_costly,     // an iteration count past the bound
};

// More iterations than any tool writes (2,048 to 600,000), and about a
// tenth of a second of work: a crafted count of 2^31 would take minutes
// for each password tried.
constexpr long kMaxPkcs12Iterations = 1000000;

// What a PKCS#12 file may be opened with: the password given, borrowed for
// the call and NUL-terminated (null for none), and the bound on the key
// derivations' iteration counts.
struct Pkcs12Access {
  const char* password = nullptr;
  int password_size = 0;
  long max_iterations = kMaxPkcs12Iterations;
};

struct Pkcs12Certificates {
  Pkcs12Outcome outcome = Pkcs12Outcome::unparsable;
  CertificateList certificates;
  long iterations = 0;  // for too_costly: the count that was asked for
};

// pkcs12_certificates opens the file with the empty password, then with no
// password, then with access.password when it is not null, and returns the
// certificates of every certificate bag, CA bags included, in file order,
// each with its bag's friendlyName as its alias (X509_alias_get0).
// Keys are never decrypted. A bag in a legacy cipher (RC2, as older tools
// and Windows wrote) loads OpenSSL's legacy provider once and is tried
// again. A MAC or bag whose key derivation asks for more than
// access.max_iterations is not attempted.
Pkcs12Certificates pkcs12_certificates(PKCS12* p12, const Pkcs12Access& access);

// pkcs12_entry_name returns the name of the certificate's bag as keytool
// -list prints a PKCS#12 entry's alias: its friendlyName, in lower case;
// empty when the bag had none.
std::optional<std::string> pkcs12_entry_name(X509* cert);

// load_legacy_provider loads OpenSSL's legacy provider (RC2 and the other old
// ciphers) once, for the rest of the process, with the default provider
// beside it, since naming one provider would otherwise leave the default
// one out. Returns whether both are loaded.
bool load_legacy_provider();

}  // namespace certcheck
