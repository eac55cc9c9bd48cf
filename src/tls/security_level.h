// The security level the system's own TLS clients run at.
#pragma once

namespace tls {

// system_security_level returns the level a fresh client context gets from
// the OpenSSL configuration in force (2 on Debian 12), so that chains are
// judged as curl and every libssl client on the machine judges them; the
// compiled-in default when the configuration sets none.
int system_security_level();

}  // namespace tls
