// A loopback server for the endpoint rows: it listens on one address, says
// where in a ready file (or on stdout), and serves every connection by one
// mode, a thread each, until it is sent SIGTERM. The modes: tls and
// big-chain (a TLS server), prefer-rsa (one that shows its RSA chain first),
// xmpp-tls (XMPP of the domain fleet.test, STARTTLS, then TLS), smtp-tls (SMTP,
// STARTTLS, then TLS), smtp-refuse and smtp-no-starttls, garbage, close (at
// once), close-mid-handshake, alert, silent, trickle (a byte a second),
// long-greeting (1 MiB, no line end) and endless-greeting. It mints nothing: a
// TLS mode presents the chain file it is given, in the file's order.
//
//   tls_test_server --mode MODE --listen 127.0.0.1:0 [--cert chain.pem
//                   --key key.pem]... [--max-version TLSv1.2] [--ready-file
//                   FILE]
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/tls_test_server_modes.h"

namespace {

struct Args {
  std::string mode, listen = "127.0.0.1:0", ready_file, max_version;
  std::vector<tls_test_server::CertFiles> certs;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "tls_test_server: %s\nusage: tls_test_server --mode MODE "
               "--listen ADDR:PORT "
               "[--cert CHAIN --key KEY]... [--max-version TLSv1.2] "
               "[--ready-file FILE]\n",
               why);
  return 2;
}

bool parse_args(int argc, char** argv, Args& args) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--mode") {
      args.mode = value;
    } else if (name == "--listen") {
      args.listen = value;
    } else if (name == "--max-version") {
      args.max_version = value;
    } else if (name == "--ready-file") {
      args.ready_file = value;
    } else if (name == "--cert") {
      args.certs.push_back({value, ""});
    } else if (name == "--key" && !args.certs.empty() &&
               args.certs.back().key.empty()) {
      args.certs.back().key = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !args.mode.empty();
}

// listen_on binds "ADDR:PORT" or "[ADDR]:PORT" (numeric only) and listens;
// returns the socket, or -1 with a line on stderr.
int listen_on(const std::string& where) {
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos) {
    return -1;
  }
  std::string host = where.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = where.substr(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    std::fprintf(stderr, "tls_test_server: not a numeric address: %s\n",
                 where.c_str());
    return -1;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (found->ai_family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  const bool ok = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                  listen(fd, SOMAXCONN) == 0;
  freeaddrinfo(found);
  if (!ok) {
    std::fprintf(stderr, "tls_test_server: cannot listen on %s: %s\n",
                 where.c_str(), std::strerror(errno));
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  return fd;
}

int bound_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// announce writes the port whole: to a temporary file renamed over the
// ready file, so whoever waits for it never reads half a line.
bool announce(int port, const std::string& ready_file) {
  if (ready_file.empty()) {
    std::printf("%d\n", port);
    return std::fflush(stdout) == 0;
  }
  const std::string partial = ready_file + ".partial";
  FILE* f = std::fopen(partial.c_str(), "w");
  if (f == nullptr) {
    return false;
  }
  const bool written = std::fprintf(f, "%d\n", port) > 0;
  return std::fclose(f) == 0 && written &&
         std::rename(partial.c_str(), ready_file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!parse_args(argc, argv, args)) {
    return usage("bad arguments");
  }
  // A client that leaves makes a write fail, never the process.
  signal(SIGPIPE, SIG_IGN);
  const tls_test_server::Mode* mode =
      tls_test_server::find_mode(args.mode, args.certs);
  if (mode == nullptr) {
    return usage(("unknown mode, or its certificates do not load: " + args.mode)
                     .c_str());
  }
  if (!args.max_version.empty() &&
      !tls_test_server::limit_version(*mode, args.max_version)) {
    return usage(
        ("no such version, or the mode speaks no TLS: " + args.max_version)
            .c_str());
  }
  const int listener = listen_on(args.listen);
  if (listener < 0 || !announce(bound_port(listener), args.ready_file)) {
    return 1;
  }
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: the connections ending will free some.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::fprintf(stderr, "tls_test_server: accept: %s\n",
                   std::strerror(errno));
      return 1;
    }
    std::thread([mode, fd] {
      tls_test_server::serve(*mode, fd);
      close(fd);
    }).detach();
  }
}
