// How TLS starts on a connection to an endpoint.
#pragma once

namespace tls {

enum class Protocol {
  tls,          // at once
  smtp,         // EHLO, then STARTTLS
  imap,         // a1 STARTTLS
  pop3,         // STLS
  ftp,          // AUTH TLS
  ldap,         // the StartTLS extended operation
  postgres,     // SSLRequest
  mysql,        // the SSL request of the handshake
  xmpp_client,  // stream header, then <starttls/>
  xmpp_server,
  sieve,  // STARTTLS
};

}  // namespace tls
