// The ways tls_test_server answers a connection: a real TLS or SMTP
// STARTTLS server, or a hostile one that sends garbage, closes, alerts,
// stays silent, trickles or never ends its greeting.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace tls_test_server {

// A chain file (the leaf first, then the rest as the server sends them) and
// the leaf's key.
struct CertFiles {
  std::string chain, key;
};

struct Mode;
using Serve = void (*)(const Mode& mode, int fd);

struct Mode {
  const char* name;
  Serve serve;
  bool needs_certificates;
  SSL_CTX* ctx =
      nullptr;  // the modes that speak TLS; lives as the process does
  bool prefers_rsa = false;  // its own order first, RSA before the rest
};

// find_mode returns the mode of that name with its certificates loaded, or
// null for an unknown name or certificates that do not load (with the
// reason on stderr).
const Mode* find_mode(const std::string& name,
                      const std::vector<CertFiles>& certs);

// limit_version makes "TLSv1", "TLSv1.1", "TLSv1.2" or "TLSv1.3" the
// highest version the mode speaks; false for another name or a mode
// without TLS.
bool limit_version(const Mode& mode, const std::string& version);

// serve answers one accepted connection; the caller closes fd.
inline void serve(const Mode& mode, int fd) { mode.serve(mode, fd); }

}  // namespace tls_test_server
