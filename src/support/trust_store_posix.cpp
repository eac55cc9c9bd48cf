#include <dirent.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/trust_store.h"
#include "support/trust_store_bundle.h"

namespace support {
namespace {

// A name the hashed directory lookup reads as a certificate: eight hex
// digits, a dot and a number ("5ad8a5d6.0"); CRLs are "5ad8a5d6.r0".
bool hashed_certificate_name(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const auto ch = static_cast<unsigned char>(name[i]);
    if (i != 8 && !(i < 8 ? std::isxdigit(ch) : std::isdigit(ch))) {
      return false;
    }
  }
  return true;
}

size_t count_in_directory(const std::string& dir) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) {
    return 0;
  }
  size_t count = 0;
  while (const dirent* entry = readdir(listing)) {
    if (hashed_certificate_name(entry->d_name)) {
      ++count;
    }
  }
  closedir(listing);
  return count;
}

// The directories as OpenSSL reads them: the environment's list, separated
// by colons, or else the built-in one.
size_t count_in_directories() {
  const char* env = std::getenv(X509_get_default_cert_dir_env());
  const std::string list = env != nullptr ? env : X509_get_default_cert_dir();
  size_t count = 0;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    end = end == std::string::npos ? list.size() : end;
    if (end > start) {
      count += count_in_directory(list.substr(start, end - start));
    }
    start = end + 1;
  }
  return count;
}

// The bundle file as OpenSSL reads it: the environment's, or else the
// built-in one.
std::string default_file() {
  const char* env = std::getenv(X509_get_default_cert_file_env());
  return env != nullptr ? env : X509_get_default_cert_file();
}

}  // namespace

TrustStore load_system_trust_store() {
  TrustStore trust;
  trust.store.reset(X509_STORE_new());
  if (!trust.store) {
    return trust;
  }
  // X509_STORE_set_default_paths's lookups in its order, the file first,
  // but the file read on demand: parsing a bundle of some 140 anchors whole
  // costs tens of milliseconds, a run's chains need one or two of them. A
  // default location that is missing is no error: it has no anchors.
  X509_STORE* store = trust.store.get();
  const size_t in_file = add_bundle_lookup(store, default_file());
  X509_LOOKUP* dir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
  if (dir != nullptr) {
    (void)X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT);
  }
  X509_LOOKUP* uris = X509_STORE_add_lookup(store, X509_LOOKUP_store());
  if (uris != nullptr) {
    (void)X509_LOOKUP_add_store(uris, nullptr);
  }
  ERR_clear_error();
  trust.anchors = in_file + count_in_directories();
  return trust;
}

}  // namespace support
