// The client side of one TLS handshake, over memory buffers: the event loop
// moves the bytes, so no socket is named here and nothing blocks.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/openssl_ptr.h"

namespace tls {

struct SslFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
  void operator()(SSL* p) const { SSL_free(p); }
};
using ClientContextPtr = std::unique_ptr<SSL_CTX, SslFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// make_client_context makes the run's one context: every version from TLS
// 1.0 to 1.3 at security level 0, and no verification, so that any chain,
// expired, untrusted or misnamed, is read rather than refused.
ClientContextPtr make_client_context(std::string& why);

// A stapled response is one signed answer and a certificate or two; what is
// longer is kept only so far, and then cannot be read.
constexpr size_t kMaxStaple = size_t{64} * 1024;

enum class HandshakeStep { more, done, failed };

// Which signatures a handshake offers: every kind, or only those of one
// family of keys, so that a server holding two certificates must show the
// one its preference would hide.
enum class Signatures { any, rsa, not_rsa };

class Handshake {
 public:
  // start readies the handshake; server_name empty sends no SNI, and
  // signatures says which kinds are offered.
  bool start(SSL_CTX* context, const std::string& server_name,
             Signatures signatures, std::string& why);
  // put gives bytes the server sent.
  void put(std::string_view bytes);
  // take_output moves what is to be sent to the server onto out.
  void take_output(std::string& out);
  // advance goes as far as the bytes given allow; why is set on failure.
  HandshakeStep advance(std::string& why);
  // close_notify queues the alert that ends the connection.
  void close_notify();

  // Once done: the chain as sent, the leaf first, and the version agreed.
  std::vector<certcheck::X509Ptr> chain() const;
  std::string version() const;
  // The OCSP response the server stapled (DER), its first kMaxStaple bytes;
  // empty when none came.
  std::optional<std::string> stapled_ocsp() const;

 private:
  SslPtr ssl_;
  BIO* from_server_ = nullptr;  // both owned by ssl_
  BIO* to_server_ = nullptr;
};

// key_type names the certificate's key: "rsa", "ecdsa", "ed25519"...
std::string key_type(const X509* cert);

}  // namespace tls
