/*
 * Test fixtures for network checks: a TLS test server run as a child process, and ports that
 * refuse, stall or only listen. TestServer::start spawns the server with its mode, listen address
 * and certificate files, then polls a ready file in which the server writes its port. stop ends
 * the process, and url builds an address from the host and port learned at start. ClosedPort,
 * StalledPort and Listener each hold a socket bound to a free port for their lifetime and close it
 * on destruction. write_server_cert and make_huge_cert produce the certificate files and oversized
 * certificates the server is given.
 */
#include "support/endpoint_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/e2e_runner.h"

extern char** environ;

namespace test_pki {
namespace {

// A socket bound to address:port (0: any free port), or -1.
int bound_socket(const std::string& address, std::uint16_t port) {
  // The zeroed storage is large enough for either family. The text is tried as IPv4 first, then as
  // IPv6.
  sockaddr_storage storage{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof *v6;
  } else {
    return -1;
  }
  // A failed socket call returns its -1 directly.
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_storage storage{};
  socklen_t len = sizeof storage;
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
  // In either family the port is stored in network byte order.
  return ntohs(storage.ss_family == AF_INET6
                   ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// The address part of "ADDR:PORT" or "[ADDR]:PORT".
std::string host_of(const std::string& listen) {
  std::string host = listen.substr(0, listen.rfind(':'));
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

pid_t spawn(std::vector<std::string> argv, const std::string& err_path) {
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (std::string& a : argv) {
    cargv.push_back(a.data());
  }
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server's input and output go to /dev/null; only its standard error is kept, for start's
  // failure message.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path.
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

ServerCert write_server_cert(const std::string& dir, const std::string& name,
                             const std::vector<const X509*>& chain,
                             EVP_PKEY* key) {
  std::string pem;
  for (const X509* cert : chain) {
    pem += to_pem(cert);
  }
  // The chain goes to dir/name.pem in the given order and the key to dir/name.key.
  ServerCert files{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
  write_file(files.chain, pem);
  write_file(files.key, key_to_pem(key));
  return files;
}

X509Ptr make_huge_cert(EVP_PKEY* key, const std::string& subject, size_t bytes,
                       const std::string& names) {
  X509Ptr cert =
      make_cert({.subject = subject, .key = key, .subject_alt_name = names});
  // The added extension is not critical and holds bytes copies of 'z', which makes the certificate
  // about that many bytes larger.
  ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.32473.26.1", 1);
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  const std::string padding(bytes, 'z');
  ASN1_OCTET_STRING_set(value,
                        reinterpret_cast<const unsigned char*>(padding.data()),
                        static_cast<int>(padding.size()));
  X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
  const bool ok = ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1 &&
                  X509_sign(cert.get(), key, EVP_sha256()) > 0;
  X509_EXTENSION_free(ext);
  ASN1_OCTET_STRING_free(value);
  ASN1_OBJECT_free(oid);
  EXPECT_TRUE(ok) << "make_huge_cert";
  return cert;
}

std::string tls_test_server_exe() {
  return program_under_test("ZCU_TLS_TEST_SERVER", ZCU_TLS_TEST_SERVER);
}

bool TestServer::start(const ServerConfig& config, const std::string& dir,
                       bool quiet) {
  // Any running server is stopped first, so one TestServer holds at most one process.
  stop();
  // The process-wide counter gives each start its own ready and error file names, even for the
  // same mode in the same dir.
  static std::atomic<int> serial{0};
  const std::string stem =
      dir + "/server-" + config.mode + "-" + std::to_string(++serial);
  const std::string ready = stem + ".port", err = stem + ".err";
  std::vector<std::string> argv = {
      tls_test_server_exe(), "--mode",       config.mode, "--listen",
      config.listen,         "--ready-file", ready};
  if (!config.max_version.empty()) {
    argv.insert(argv.end(), {"--max-version", config.max_version});
  }
  for (const ServerCert& cert : config.certs) {
    argv.insert(argv.end(), {"--cert", cert.chain, "--key", cert.key});
  }
  pid_ = spawn(argv, err);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    const std::string text = slurp(ready);
    if (!text.empty()) {
      // A non-empty ready file is taken as the port number, so a listen port of 0 resolves to the
      // port the server actually bound.
      port_ = static_cast<std::uint16_t>(std::stoi(text));
      host_ = host_of(config.listen);
      return true;
    }
    int wstatus = 0;
    // A server that exits before writing the file ends the wait early instead of running out the
    // 10 seconds.
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!quiet) {
    ADD_FAILURE() << "tls_test_server --mode " << config.mode << " on "
                  << config.listen << " did not come up: " << slurp(err);
  }
  stop();
  return false;
}

void TestServer::stop() {
  if (pid_ <= 0) {
    return;
  }
  kill(pid_, SIGTERM);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int wstatus = 0;
  // SIGTERM gets 5 seconds, then SIGKILL. Either way the process is reaped before pid_ is cleared.
  while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  port_ = 0;
}

std::string TestServer::url(const std::string& scheme) const {
  // An IPv6 host contains ':' and needs brackets in a URL.
  const bool v6 = host_.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host_ + "]" : host_) + ":" +
         std::to_string(port_);
}

ClosedPort::ClosedPort(const std::string& address)
    : fd_(bound_socket(address, 0)) {
  // The socket is bound but never listens, so connections to the port are refused, while the held
  // socket keeps other sockets from taking the port.
  EXPECT_GE(fd_, 0) << "cannot bind " << address;
  if (fd_ >= 0) {
    port_ = port_of(fd_);
  }
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

namespace {

// connects_within says whether a connection from a new socket to the port
// completes within the time; the socket is kept in fds either way.
bool connects_within(std::uint16_t port, int ms, std::vector<int>& fds) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  fds.push_back(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect may finish at once. Otherwise it reports EINPROGRESS, and poll waits up
  // to ms for the socket to become writable.
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    return true;
  }
  pollfd p{fd, POLLOUT, 0};
  return errno == EINPROGRESS && poll(&p, 1, ms) == 1;
}

}  // namespace

StalledPort::StalledPort() : listener_(bound_socket("127.0.0.1", 0)) {
  if (listener_ < 0 || listen(listener_, 0) != 0) {
    return;
  }
  port_ = port_of(listener_);
  // A backlog of 0 holds one connection; the next ones wait for ever.
  for (int i = 0; i < 8 && !stalled_; ++i) {
    // At most 8 tries are made, and stalled_ stays false if every connection completed. Each
    // socket stays open in fillers_, so the never-accepted queue stays full.
    stalled_ = !connects_within(port_, 300, fillers_);
  }
}

StalledPort::~StalledPort() {
  for (const int fd : fillers_) {
    close(fd);
  }
  if (listener_ >= 0) {
    close(listener_);
  }
}

Listener::Listener() : fd_(bound_socket("127.0.0.1", 0)) {
  // The backlog of 16 queues connections that are never accepted, so connected() can see them.
  EXPECT_TRUE(fd_ >= 0 && listen(fd_, 16) == 0) << "cannot listen on 127.0.0.1";
  port_ = fd_ >= 0 ? port_of(fd_) : 0;
}

Listener::~Listener() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool Listener::connected() const {
  // A listening socket polls readable when a connection waits to be accepted. The zero timeout
  // makes this a check, not a wait.
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

bool can_bind(const std::string& address) {
  // Binding to port 0 only tests whether the address can be used here, such as an IPv6 loopback;
  // the socket is closed at once.
  const int fd = bound_socket(address, 0);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return true;
}

}  // namespace test_pki
