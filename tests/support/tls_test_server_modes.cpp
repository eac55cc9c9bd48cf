#include "support/tls_test_server_modes.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

namespace tls_test_server {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// read_until_eof discards what the client sends until it closes or errs.
void read_until_eof(int fd) {
  char chunk[4096];
  for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) != 0;) {
    if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// finish ends our half and reads the client's bytes until it closes, so the
// close is an orderly FIN and never a reset that would hide our last bytes.
// A client that never closes is left after a while.
void finish(int fd) {
  shutdown(fd, SHUT_WR);
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  read_until_eof(fd);
}

bool read_exactly(int fd, char* out, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, out, size, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// read_client_hello reads one TLS record, which is where a ClientHello
// arrives; false when what came is not a record header.
bool read_client_hello(int fd) {
  unsigned char header[5];
  if (!read_exactly(fd, reinterpret_cast<char*>(header), sizeof header) ||
      header[0] != 0x16) {
    return false;
  }
  std::string body(static_cast<size_t>(header[3] << 8 | header[4]), '\0');
  return read_exactly(fd, body.data(), body.size());
}

// Lines a client sends, at most 4 KiB each.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool next(std::string& line) {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[512];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0 || buffer_.size() > 4096) {
        return false;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  bool pending() const { return !buffer_.empty(); }

 private:
  int fd_;
  std::string buffer_;
};

// handshake runs TLS on fd as the server, then sends close_notify.
void handshake(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ERR_clear_error();
}

void serve_tls(const Mode& mode, int fd) {
  handshake(mode.ctx, fd);
  finish(fd);
}

// Bytes of no protocol: a fixed sequence from a small generator, none of
// whose first bytes makes a TLS record header or an SMTP reply.
void serve_garbage(const Mode&, int fd) {
  std::string bytes(512, '\0');
  unsigned state = 0x2545F491u;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  bytes[0] = '\x8e';
  write_all(fd, bytes);
  finish(fd);
}

void serve_close_mid_handshake(const Mode&, int fd) {
  if (read_client_hello(fd)) {
    // A ServerHello record promising 122 bytes, of which 6 come.
    write_all(fd, std::string_view(
                      "\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03", 11));
  }
  finish(fd);
}

void serve_alert(const Mode&, int fd) {
  if (read_client_hello(fd)) {
    // A fatal (2) handshake_failure (40) alert.
    write_all(fd, std::string_view("\x15\x03\x03\x00\x02\x02\x28", 7));
  }
  finish(fd);
}

void serve_close(const Mode&, int fd) { finish(fd); }

void serve_silent(const Mode&, int fd) { read_until_eof(fd); }

void serve_trickle(const Mode&, int fd) {
  const std::string_view line = "220-trickle.test ESMTP, slowly\r\n";
  for (size_t i = 0;; i = (i + 1) % line.size()) {
    if (!write_all(fd, line.substr(i, 1))) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void serve_long_greeting(const Mode&, int fd) {
  if (write_all(fd, "220 " + std::string(1 << 20, 'x'))) {
    read_until_eof(fd);
  }
}

void serve_endless_greeting(const Mode&, int fd) {
  const std::string lines = [] {
    std::string text;
    for (int i = 0; i < 512; ++i) {
      text += "220-x\r\n";
    }
    return text;
  }();
  while (write_all(fd, lines)) {
  }
}

// smtp holds the SMTP dialogue up to STARTTLS: offered or not, and refused
// or followed by TLS.
enum class Starttls { refused, not_offered, accepted };

// reply is the server's answer to a command line; tls says to start TLS
// after it, last to close.
std::string reply(const std::string& line, Starttls starttls, bool& tls,
                  bool& last) {
  std::string verb = line.substr(0, 8);
  for (char& c : verb) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const auto is = [&](const char* word) { return verb.rfind(word, 0) == 0; };
  tls = is("STARTTLS") && starttls == Starttls::accepted;
  last = tls || is("QUIT");
  if (is("EHLO")) {
    return starttls == Starttls::not_offered
               ? "250-mail.test\r\n250-PIPELINING\r\n250 8BITMIME\r\n"
               : "250-mail.test\r\n250-PIPELINING\r\n250 STARTTLS\r\n";
  }
  if (tls) {
    return "220 2.0.0 Ready to start TLS\r\n";
  }
  if (is("STARTTLS") && starttls == Starttls::refused) {
    return "454 4.7.0 TLS not available\r\n";
  }
  return last ? "221 2.0.0 Bye\r\n"
              : "502 5.5.2 Error: command not recognized\r\n";
}

void smtp(const Mode& mode, int fd, Starttls starttls) {
  LineReader in(fd);
  bool ok = write_all(fd, "220 mail.test ESMTP ready\r\n");
  bool tls = false, last = false;
  for (std::string line; ok && !last && in.next(line);) {
    ok = write_all(fd, reply(line, starttls, tls, last));
  }
  // Bytes that came with STARTTLS would be an injection; none are expected.
  if (ok && tls && !in.pending()) {
    handshake(mode.ctx, fd);
  }
  finish(fd);
}

void serve_smtp_refuse(const Mode& mode, int fd) {
  smtp(mode, fd, Starttls::refused);
}
void serve_smtp_no_starttls(const Mode& mode, int fd) {
  smtp(mode, fd, Starttls::not_offered);
}
void serve_smtp_tls(const Mode& mode, int fd) {
  smtp(mode, fd, Starttls::accepted);
}

// read_tag reads until buffer holds a tag that opens with start, at most
// 4 KiB; returns the tag, or "" when the client closed or sent too much.
std::string read_tag(int fd, std::string& buffer, std::string_view start) {
  for (;;) {
    const size_t open = buffer.find(start);
    const size_t close =
        open == std::string::npos ? open : buffer.find('>', open);
    if (close != std::string::npos) {
      std::string tag = buffer.substr(open, close + 1 - open);
      buffer.erase(0, close + 1);
      return tag;
    }
    char chunk[512];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0 || buffer.size() > 4096) {
      return "";
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// An XMPP server of one domain, fleet.test, as a multi-domain server is: a
// stream to any other name ends in host-unknown, before STARTTLS.
void serve_xmpp_tls(const Mode& mode, int fd) {
  std::string buffer;
  const std::string opening = read_tag(fd, buffer, "<stream:stream");
  const std::string header =
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='1' "
      "from='fleet.test' version='1.0'>";
  if (opening.find("to='fleet.test'") == std::string::npos) {
    (void)write_all(fd, header +
                            "<stream:error><host-unknown "
                            "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                            "</stream:error></stream:stream>");
    finish(fd);
    return;
  }
  const bool ok =
      write_all(fd, header +
                        "<stream:features><starttls "
                        "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                        "</starttls></stream:features>") &&
      !read_tag(fd, buffer, "<starttls").empty() &&
      write_all(fd, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  if (ok && buffer.empty()) {
    handshake(mode.ctx, fd);
  }
  finish(fd);
}

// A server context that speaks every version to anyone and presents each
// chain exactly as its file holds it, never one it builds itself.
SSL_CTX* server_context(const std::vector<CertFiles>& certs) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  bool ok = ctx != nullptr && !certs.empty() &&
            SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0") == 1;
  if (ok) {
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_mode(ctx, SSL_MODE_NO_AUTO_CHAIN);
    // Mints may be large; this bounds what the server reads, not sends.
    SSL_CTX_set_max_cert_list(ctx, 64L << 20);
  }
  for (const CertFiles& files : certs) {
    ok = ok &&
         SSL_CTX_use_certificate_chain_file(ctx, files.chain.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(),
                                     SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
      std::fprintf(stderr, "tls_test_server: cannot load %s with %s\n",
                   files.chain.c_str(), files.key.c_str());
    }
  }
  if (!ok) {
    ERR_print_errors_fp(stderr);
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Like a server told to prefer its own order with RSA first: it presents
// its RSA certificate to every client that can take it, and its ECDSA one
// only to a client that offers no RSA signature.
bool prefer_rsa(SSL_CTX* ctx) {
  SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
  return SSL_CTX_set1_sigalgs_list(
             ctx,
             "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:RSA+SHA256:RSA+SHA384:"
             "ECDSA+SHA256:ECDSA+SHA384:ed25519") == 1 &&
         SSL_CTX_set_cipher_list(ctx, "aRSA:aECDSA:@SECLEVEL=0") == 1;
}

Mode modes[] = {
    {"tls", serve_tls, true},
    {"big-chain", serve_tls, true},
    {"prefer-rsa", serve_tls, true, nullptr, true},
    {"garbage", serve_garbage, false},
    {"close", serve_close, false},
    {"close-mid-handshake", serve_close_mid_handshake, false},
    {"alert", serve_alert, false},
    {"silent", serve_silent, false},
    {"trickle", serve_trickle, false},
    {"long-greeting", serve_long_greeting, false},
    {"endless-greeting", serve_endless_greeting, false},
    {"smtp-refuse", serve_smtp_refuse, false},
    {"smtp-no-starttls", serve_smtp_no_starttls, false},
    {"smtp-tls", serve_smtp_tls, true},
    {"xmpp-tls", serve_xmpp_tls, true},
};

}  // namespace

const Mode* find_mode(const std::string& name,
                      const std::vector<CertFiles>& certs) {
  for (Mode& mode : modes) {
    if (name != mode.name) {
      continue;
    }
    if (mode.needs_certificates) {
      mode.ctx = server_context(certs);
      if (mode.ctx == nullptr || (mode.prefers_rsa && !prefer_rsa(mode.ctx))) {
        return nullptr;
      }
    }
    return &mode;
  }
  return nullptr;
}

bool limit_version(const Mode& mode, const std::string& version) {
  const std::pair<const char*, int> versions[] = {{"TLSv1", TLS1_VERSION},
                                                  {"TLSv1.1", TLS1_1_VERSION},
                                                  {"TLSv1.2", TLS1_2_VERSION},
                                                  {"TLSv1.3", TLS1_3_VERSION}};
  for (const auto& [name, number] : versions) {
    if (version == name) {
      return mode.ctx != nullptr &&
             SSL_CTX_set_max_proto_version(mode.ctx, number) == 1;
    }
  }
  return false;
}

}  // namespace tls_test_server
