// The system's trust anchors, the one place where the platforms differ in
// where they keep them.
#pragma once

#include <cstddef>
#include <optional>

#include "certcheck/openssl_ptr.h"

namespace support {

// A store of trust anchors, owned, and how many anchors it holds. Zero
// anchors means the system has none at all.
struct TrustStore {
  certcheck::StorePtr store;
  std::size_t anchors = 0;
};

// load_system_trust_store reads the system's anchors. On POSIX systems these
// are OpenSSL's default locations, looked up in X509_STORE_set_default_paths's
// order, so SSL_CERT_FILE and SSL_CERT_DIR, when set, are honoured as OpenSSL
// honours them; but the file is read on demand (trust_store_bundle.h), as a
// directory is: a certificate is parsed when a chain first looks its name up.
// The file's certificates are counted by their blocks, a directory's by
// their hashed names. On Windows they are the ROOT system store read through
// CryptoAPI (under Wine, the host's CA certificates). A store that cannot be
// made is null, with no anchors.
TrustStore load_system_trust_store();

// Loads the system's store on first use and keeps it for the run, so a run
// that judges no chain never reads it. Not for use from several threads.
class SystemTrustStore {
 public:
  const TrustStore& get();

 private:
  std::optional<TrustStore> loaded_;
};

}  // namespace support
