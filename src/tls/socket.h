// Non-blocking TCP for the probes, one pair of files per platform
// (socket_posix.cpp, socket_windows.cpp): the only files that name BSD
// sockets or Winsock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tls {

// An address to connect to: the platform's socket address, kept as bytes,
// and its text ("127.0.0.1", "::1").
struct Address {
  std::string socket_address;
  std::string text;
};

// start_networking readies the platform's sockets once per run; false, with
// why, when it cannot.
bool start_networking(std::string& why);

// resolve blocks while the platform resolver gives every IPv4 and IPv6
// address of host, in its order, with port; false with the resolver's
// words when it cannot.
bool resolve(const std::string& host, std::uint16_t port,
             std::vector<Address>& out, std::string& why);

// numeric_address is the IP literal as an address, without the resolver.
std::optional<Address> numeric_address(const std::string& literal,
                                       std::uint16_t port);

// machine_name is this machine's host name, for SMTP's EHLO.
std::string machine_name();

// fit_descriptor_limit raises the soft limit on open descriptors towards
// wanted and returns how many the process may now hold open.
size_t fit_descriptor_limit(size_t wanted);

enum class Io { done, would_block, closed, failed };

// One owned non-blocking TCP connection.
class Socket {
 public:
  Socket() = default;
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNone;
  }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // connect starts connecting; false, with why, when it failed at once.
  bool connect(const Address& address, std::string& why);
  // finish_connect, once the socket is writable, says whether the
  // connection was made; why is "connection refused" and the like.
  bool finish_connect(std::string& why);
  // read and write move what they can without waiting.
  Io read(char* buffer, size_t size, size_t& got, std::string& why);
  Io write(const char* data, size_t size, size_t& put, std::string& why);
  void close();
  bool open() const { return handle_ != kNone; }
  std::intptr_t handle() const { return handle_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// What a probe waits for on its socket, and what came.
struct Waiting {
  std::intptr_t handle = -1;
  bool read = false, write = false;
  bool readable = false, writable = false;  // set by wait_for
};

// wait_for waits at most timeout_ms for any of the sockets to be ready;
// a socket in error or closed is readable and writable.
void wait_for(std::vector<Waiting>& sockets, int timeout_ms);

}  // namespace tls
