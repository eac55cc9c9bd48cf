/*
 * Implements the same TCP layer on Windows with Winsock: WSAStartup once per process, getaddrinfo,
 * WSASocketW, ioctlsocket and WSAPoll. Addresses keep raw sockaddr bytes that Socket::connect
 * reads back, and the shared intptr_t handle is turned back into a SOCKET through native. Errors
 * become one line of system text through error_text, and recv and send failures are sorted into
 * would_block, closed or failed. Each read or write moves at most 65536 bytes per call, since
 * Winsock takes an int length.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "tls/socket.h"

namespace tls {
namespace {

// Winsock's own words for an error, in the system's language, one line.
std::string error_text(int error) {
  // A refused connection gets fixed wording, the same as the POSIX file's.
  if (error == WSAECONNREFUSED) {
    return "connection refused";
  }
  wchar_t* text = nullptr;
  // FormatMessageW allocates text itself and returns its length in wide characters, without the
  // terminator.
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string out;
  if (size > 0) {
    // The first call only measures the UTF-8 length; the second converts into out. Passing the
    // length explicitly keeps any terminator out of out.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size),
                                      nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0) {
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(),
                          n, nullptr, nullptr);
    }
  }
  // Frees the buffer FormatMessageW allocated.
  LocalFree(text);
  // Trailing line breaks, spaces and full stops are cut to fit a one-line reason: "No such host is
  // known. \r\n" becomes "No such host is known".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' ||
                          out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  // With no system text, the bare number is shown, e.g. "socket error 10065".
  return out.empty() ? "socket error " + std::to_string(error) : out;
}

std::string address_text(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = "";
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
  // WSAEWOULDBLOCK is a non-blocking socket's "try again"; WSAEINTR also moved nothing.
  if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
    return Io::would_block;
  }
  // A reset or an aborted connection both mean the peer has gone.
  if (error == WSAECONNRESET || error == WSAECONNABORTED) {
    return Io::closed;
  }
  why = error_text(error);
  return Io::failed;
}

// Takes size_t because Winsock's addrinfo gives ai_addrlen as size_t.
Address address_of(const sockaddr* sa, size_t size) {
  return {std::string(reinterpret_cast<const char*>(sa), size),
          address_text(sa)};
}

// handle_ is kept as intptr_t in the shared header; SOCKET is converted back here for each Winsock
// call.
SOCKET native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

bool start_networking(std::string& why) {
  // A function-local static runs WSAStartup once, even across threads; later calls reuse its
  // status.
  static const int status = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (status != 0) {
    // WSAStartup returns its error code directly rather than through WSAGetLastError.
    why = error_text(status);
    return false;
  }
  return true;
}

bool resolve(const std::string& host, std::uint16_t port,
             std::vector<Address>& out, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    // Winsock's getaddrinfo returns a Windows Sockets error code, so error_text can word it.
    why = error_text(status);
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
  if (inet_pton(AF_INET, literal.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return address_of(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  sockaddr_in6 v6{};
  // IPv4 is tried first, so only a literal that does not parse as IPv4 is tried as IPv6; a host
  // name gives nullopt.
  if (inet_pton(AF_INET6, literal.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return address_of(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

std::string machine_name() {
  char name[256] = "";
  // Passing one byte less than the buffer keeps the final '\0' even if the name is cut short.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

// Windows sets no such limit on sockets.
size_t fit_descriptor_limit(size_t wanted) { return wanted; }

bool Socket::connect(const Address& address, std::string& why) {
  // Any earlier connection on this object is closed first.
  close();
  const auto* sa =
      reinterpret_cast<const sockaddr*>(address.socket_address.data());
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes.
  const SOCKET s = WSASocketW(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr,
                              0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    why = error_text(WSAGetLastError());
    return false;
  }
  // The handle is owned before the rest of setup, so an early false still leaves it to close() or
  // the destructor.
  handle_ = static_cast<std::intptr_t>(s);
  u_long non_blocking = 1;
  const BOOL one = TRUE;
  // FIONBIO's value does not fit the long that ioctlsocket takes.
  constexpr auto kNonBlocking = static_cast<long>(FIONBIO);
  // The socket must be non-blocking before connect, so that connect returns at once.
  if (ioctlsocket(s, kNonBlocking, &non_blocking) != 0) {
    why = error_text(WSAGetLastError());
    return false;
  }
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY,
                   reinterpret_cast<const char*>(&one), sizeof one);
  if (::connect(s, sa, static_cast<int>(address.socket_address.size())) != 0) {
    const int error = WSAGetLastError();
    // A non-blocking connect reports WSAEWOULDBLOCK while in progress; finish_connect learns the
    // result later.
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
      why = error_text(error);
      return false;
    }
  }
  return true;
}

bool Socket::finish_connect(std::string& why) {
  int error = 0;
  int size = sizeof error;
  // SO_ERROR holds the outcome of the pending connect; if getsockopt fails, its own error is
  // reported instead.
  if (getsockopt(native(handle_), SOL_SOCKET, SO_ERROR,
                 reinterpret_cast<char*>(&error), &size) != 0) {
    error = WSAGetLastError();
  }
  if (error != 0) {
    why = error_text(error);
    return false;
  }
  return true;
}

Io Socket::read(char* buffer, size_t size, size_t& got, std::string& why) {
  got = 0;
  // The request is capped so it fits an int: a size of 100000 reads at most 65536, and the caller
  // sees a short read.
  const int n = ::recv(native(handle_), buffer,
                       static_cast<int>(size > 65536 ? 65536 : size), 0);
  if (n > 0) {
    got = static_cast<size_t>(n);
    return Io::done;
  }
  // A recv of 0 bytes is the peer's orderly shutdown.
  if (n == 0) {
    return Io::closed;
  }
  return io_failure(WSAGetLastError(), why);
}

Io Socket::write(const char* data, size_t size, size_t& put, std::string& why) {
  put = 0;
  // Capped like read, so the caller sees a short write and sends the rest later.
  const int n = ::send(native(handle_), data,
                       static_cast<int>(size > 65536 ? 65536 : size), 0);
  if (n >= 0) {
    put = static_cast<size_t>(n);
    return Io::done;
  }
  return io_failure(WSAGetLastError(), why);
}

void Socket::close() {
  // Resetting the handle makes close() harmless when called again, as the destructor does.
  if (handle_ != kNone) {
    closesocket(native(handle_));
    handle_ = kNone;
  }
}

void wait_for(std::vector<Waiting>& sockets, int timeout_ms) {
  std::vector<WSAPOLLFD> fds(sockets.size());
  for (size_t i = 0; i < sockets.size(); ++i) {
    // A negative handle is passed to WSAPoll as INVALID_SOCKET.
    fds[i].fd =
        sockets[i].handle < 0 ? INVALID_SOCKET : native(sockets[i].handle);
    fds[i].events = static_cast<SHORT>((sockets[i].read ? POLLRDNORM : 0) |
                                       (sockets[i].write ? POLLWRNORM : 0));
  }
  int n = 0;
  // With nothing to wait on, it sleeps instead of polling, so the timeout still passes.
  if (fds.empty()) {
    Sleep(static_cast<DWORD>(timeout_ms));
  } else {
    n = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  }
  for (size_t i = 0; i < sockets.size(); ++i) {
    // On a timeout or a poll error, every socket is left neither readable nor writable.
    const int got = n > 0 ? fds[i].revents : 0;
    // An error, a hangup or an invalid socket marks it both ways, so the caller's next call brings
    // out the reason.
    const bool broken = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    sockets[i].readable = broken || (got & POLLRDNORM) != 0;
    sockets[i].writable = broken || (got & POLLWRNORM) != 0;
  }
}

}  // namespace tls
