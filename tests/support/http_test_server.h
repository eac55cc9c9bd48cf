// A loopback HTTP server for the tests of --fetch-issuers, on cpp-httplib's
// own server: each path answers as its route says, and the requests are
// counted.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace test_http {

struct Route {
  int status = 200;
  std::string body{};
  std::string location{};             // for a redirect
  std::chrono::milliseconds delay{};  // before the answer
  bool chunked = false;               // no Content-Length
};

class Server {
 public:
  // Starts on 127.0.0.1 at a free port; paths not in routes answer 404.
  explicit Server(std::map<std::string, Route> routes);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  int requests() const { return requests_; }

 private:
  std::map<std::string, Route> routes_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

}  // namespace test_http
