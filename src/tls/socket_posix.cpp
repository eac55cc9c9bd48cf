/*
 * Implements the probes' TCP layer on POSIX with BSD sockets and poll. Addresses from resolve or
 * numeric_address carry the raw sockaddr bytes, which Socket::connect reads back to pick the
 * family and pass to connect. A Socket is used as connect, then wait_for until writable, then
 * finish_connect, then non-blocking read and write. Failures come back as text in why, and
 * io_failure sorts recv and send errors into would_block, closed or failed.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tls/socket.h"

namespace tls {
namespace {

// A refused connection gets fixed wording, the same as the Windows file's; every other error uses
// strerror's text.
std::string error_text(int error) {
  if (error == ECONNREFUSED) {
    return "connection refused";
  }
  return std::strerror(error);
}

std::string address_text(const sockaddr* sa) {
  // Sized for the longest IPv6 text and starting empty, so a failed inet_ntop yields "" rather
  // than stray bytes.
  char text[INET6_ADDRSTRLEN] = "";
  // Any family but AF_INET6 is read as IPv4; the callers here only pass AF_INET or AF_INET6
  // addresses.
  if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr,
              text, sizeof text);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr,
              text, sizeof text);
  }
  return text;
}

// What a failed recv or send means: try again later, the peer has gone,
// or an error of its own.
Io io_failure(int error, std::string& why) {
  // EINTR also means nothing was moved, so the caller simply tries again.
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
    return Io::would_block;
  }
  // EPIPE arrives as an error, not a signal, because write sends with MSG_NOSIGNAL.
  if (error == ECONNRESET || error == EPIPE) {
    return Io::closed;
  }
  why = error_text(error);
  return Io::failed;
}

// Keeps exactly size bytes of the sockaddr, so connect later gets the same bytes and length back.
Address address_of(const sockaddr* sa, socklen_t size) {
  return {std::string(reinterpret_cast<const char*>(sa), size),
          address_text(sa)};
}

}  // namespace

// POSIX sockets need no setup, so this never fails.
bool start_networking(std::string& /*why*/) { return true; }

bool resolve(const std::string& host, std::uint16_t port,
             std::vector<Address>& out, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG leaves out a family the machine has no address of its own for.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    // EAI_SYSTEM means the cause is in errno, not in gai_strerror's table.
    why = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return false;
  }
  // Results are appended to out in the resolver's order; nothing already in out is cleared.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      out.push_back(address_of(a->ai_addr, a->ai_addrlen));
    }
  }
  freeaddrinfo(found);
  if (out.empty()) {
    why = "no IPv4 or IPv6 address";
    return false;
  }
  return true;
}

std::optional<Address> numeric_address(const std::string& literal,
                                       std::uint16_t port) {
  sockaddr_in v4{};
  // IPv4 is tried first, so "::1" falls through to IPv6, and a host name gives nullopt.
  if (inet_pton(AF_INET, literal.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    // The port is stored in network byte order: 443 becomes the bytes 0x01 0xBB.
    v4.sin_port = htons(port);
    return address_of(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, literal.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return address_of(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

std::string machine_name() {
  char name[256] = "";
  // Passing one byte less than the buffer keeps the final '\0' even if gethostname truncates
  // without terminating.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

size_t fit_descriptor_limit(size_t wanted) {
  rlimit limit{};
  // If the limit cannot be read, wanted is assumed to be available.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return wanted;
  }
  // The limit is raised only when finite and below wanted, and never past the hard limit. With
  // soft 1024, hard 4096 and wanted 10000 it becomes 4096; with wanted 2000 it becomes 2000.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    const rlim_t raised =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted
            ? static_cast<rlim_t>(wanted)
            : limit.rlim_max;
    rlimit want = limit;
    want.rlim_cur = raised;
    // If setrlimit fails, the old soft limit is what gets returned.
    if (setrlimit(RLIMIT_NOFILE, &want) == 0) {
      limit.rlim_cur = raised;
    }
  }
  // An unlimited soft limit returns wanted itself; a soft limit already above wanted is returned
  // as it is.
  return limit.rlim_cur == RLIM_INFINITY ? wanted
                                         : static_cast<size_t>(limit.rlim_cur);
}

bool Socket::connect(const Address& address, std::string& why) {
  // Any earlier connection on this object is closed first.
  close();
  const auto* sa =
      reinterpret_cast<const sockaddr*>(address.socket_address.data());
  // SOCK_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::socket(sa->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = error_text(errno);
    return false;
  }
  // The handle is owned before the rest of setup, so an early false still leaves it to close() or
  // the destructor.
  handle_ = fd;
  const int flags = fcntl(fd, F_GETFL);
  const int one = 1;
  // The socket must be non-blocking before connect, so that connect returns EINPROGRESS instead of
  // waiting.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    why = error_text(errno);
    return false;
  }
  // The probe's few small writes go at once, as a client's would.
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // EINPROGRESS is the normal outcome; finish_connect learns the result later.
  if (::connect(fd, sa,
                static_cast<socklen_t>(address.socket_address.size())) != 0 &&
      errno != EINPROGRESS) {
    why = error_text(errno);
    return false;
  }
  return true;
}

bool Socket::finish_connect(std::string& why) {
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds the outcome of the pending connect; if getsockopt itself fails, its own errno
  // is reported instead.
  if (getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error,
                 &size) != 0) {
    error = errno;
  }
  if (error != 0) {
    why = error_text(error);
    return false;
  }
  return true;
}

Io Socket::read(char* buffer, size_t size, size_t& got, std::string& why) {
  got = 0;
  // A recv of 0 bytes is the peer's orderly shutdown.
  const ssize_t n = ::recv(static_cast<int>(handle_), buffer, size, 0);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return Io::done;
  }
  if (n == 0) {
    return Io::closed;
  }
  return io_failure(errno, why);
}

Io Socket::write(const char* data, size_t size, size_t& put, std::string& why) {
  put = 0;
  // A send of 0 bytes still counts as done, with put set to 0.
  const ssize_t n = ::send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    put = static_cast<size_t>(n);
    return Io::done;
  }
  return io_failure(errno, why);
}

void Socket::close() {
  // Resetting the handle makes close() harmless when called again, as the destructor does.
  if (handle_ != kNone) {
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
  }
}

void wait_for(std::vector<Waiting>& sockets, int timeout_ms) {
  // fds[i] matches sockets[i], so results are copied back by index.
  std::vector<pollfd> fds(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) {
    fds[i].fd = static_cast<int>(sockets[i].handle);
    fds[i].events = static_cast<short>((sockets[i].read ? POLLIN : 0) |
                                       (sockets[i].write ? POLLOUT : 0));
  }
  // On a timeout (0) or a poll error (-1), every socket is left neither readable nor writable.
  const int n = ::poll(fds.data(), fds.size(), timeout_ms);
  for (size_t i = 0; i < sockets.size(); ++i) {
    const int got = n > 0 ? fds[i].revents : 0;
    // An error, a hangup or an invalid descriptor marks the socket both ways, so the caller's next
    // read, write or finish_connect brings out the reason.
    const bool broken = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    sockets[i].readable = broken || (got & POLLIN) != 0;
    sockets[i].writable = broken || (got & POLLOUT) != 0;
  }
}

}  // namespace tls
