// Loopback endpoints for the endpoint rows: tls_test_server started with a
// mode and a minted chain, and ports where nothing listens.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_pki.h"

namespace test_pki {

// What a TLS mode presents: a chain file, leaf first and the rest in the
// order they are sent, and the leaf's key.
struct ServerCert {
  std::string chain, key;
};

// write_server_cert writes the chain, in its order, and the key as
// dir/name.pem and dir/name.key.
ServerCert write_server_cert(const std::string& dir, const std::string& name,
                             const std::vector<const X509*>& chain,
                             EVP_PKEY* key);

// make_huge_cert mints a self-signed certificate of key whose DER is at
// least bytes long, padded by a private extension that nothing reads, with
// the subjectAltName names ("" none).
X509Ptr make_huge_cert(EVP_PKEY* key, const std::string& subject, size_t bytes,
                       const std::string& names = "");

struct ServerConfig {
  std::string mode;                    // tls, garbage, silent, smtp-tls, ...
  std::string listen = "127.0.0.1:0";  // "[::1]:0" for IPv6; port 0: a free one
  std::vector<ServerCert> certs{};     // for tls, big-chain and smtp-tls
  std::string max_version{};           // e.g. "TLSv1.2"; empty: TLS 1.3
};

// tls_test_server_exe is ZCU_TLS_TEST_SERVER, or the built server.
std::string tls_test_server_exe();

// A running tls_test_server, stopped (SIGTERM, then waited for) when it goes.
class TestServer {
 public:
  TestServer() = default;
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer() { stop(); }

  // start starts the server with its files in dir and waits up to 10 s for
  // its port. False, with the test failed and the server's stderr in the
  // message, when it does not come up; quiet says not to fail the test (for
  // a port that may already be taken).
  [[nodiscard]] bool start(const ServerConfig& config, const std::string& dir,
                           bool quiet = false);
  void stop();

  std::uint16_t port() const { return port_; }
  // host is the address listened on, without brackets; url is
  // scheme://host:port, the host bracketed when it is IPv6.
  const std::string& host() const { return host_; }
  std::string url(const std::string& scheme) const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string host_;
};

// A port of an address that nothing listens on: it stays bound, without
// listening, for as long as this lives, so nobody else can take it and a
// connection to it is refused.
class ClosedPort {
 public:
  explicit ClosedPort(const std::string& address = "127.0.0.1");
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  ~ClosedPort();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port that listens but whose queue of connections is full, so the
// kernel drops a new connection's SYN and connecting hangs until the
// client's deadline: the one loopback way to time out while connecting.
// stalled() is false where the kernel answers anyway.
class StalledPort {
 public:
  StalledPort();
  StalledPort(const StalledPort&) = delete;
  StalledPort& operator=(const StalledPort&) = delete;
  ~StalledPort();
  std::uint16_t port() const { return port_; }
  bool stalled() const { return stalled_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
  bool stalled_ = false;
};

// A port of 127.0.0.1 that listens and never accepts, to tell whether
// anything connected to it.
class Listener {
 public:
  Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();
  std::uint16_t port() const { return port_; }
  // connected says whether a connection is waiting to be accepted.
  bool connected() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// can_bind says whether the loopback address (e.g. "::1" or "127.0.0.2")
// can be listened on here.
bool can_bind(const std::string& address);

}  // namespace test_pki
