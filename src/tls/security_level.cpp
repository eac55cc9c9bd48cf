/*
 * Builds an OpenSSL client context only to read its security level, falling back to the checker's
 * client level when none can be made.
 */
#include "tls/security_level.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "certcheck/chain_judgement.h"
#include "tls/handshake.h"

namespace tls {

int system_security_level() {
  const ClientContextPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    ERR_clear_error();
    return certcheck::kClientSecurityLevel;
  }
  return SSL_CTX_get_security_level(ctx.get());
}

}  // namespace tls
