/*
 * Serves fixed HTTP answers on loopback for tests: a single catch-all GET handler looks up each
 * request's path in routes_, which are fixed at construction, and counts every request, including
 * those that get a 404. The constructor binds a port, starts listening on its own thread and
 * returns only once the server is running; the destructor stops it and then joins the thread.
 */
#include "support/http_test_server.h"

#include <httplib.h>

#include <stdexcept>
#include <utility>

namespace test_http {

Server::Server(std::map<std::string, Route> routes)
    : routes_(std::move(routes)), server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& request,
                            httplib::Response& response) {
    // The count goes up before the lookup, so requests to unknown paths are counted as well.
    ++requests_;
    const auto route = routes_.find(request.path);
    if (route == routes_.end()) {
      response.status = 404;
      return;
    }
    const Route& r = route->second;
    // The delay sleeps on the server's handler thread, before any part of the answer goes out.
    std::this_thread::sleep_for(r.delay);
    response.status = r.status;
    if (!r.location.empty()) {
      response.set_header("Location", r.location);
    }
    if (r.chunked) {
      const std::string body = r.body;
      response.set_chunked_content_provider(
          "application/pkix-cert",
          [body](size_t offset, httplib::DataSink& sink) {
            // The body is sent in pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096
            // and 1808, then done. An empty body writes nothing and finishes at once.
            const size_t piece = std::min<size_t>(4096, body.size() - offset);
            sink.write(body.data() + offset, piece);
            if (offset + piece == body.size()) {
              sink.done();
            }
            return true;
          });
    } else {
      response.set_content(r.body, "application/pkix-cert");
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw std::runtime_error("the test HTTP server cannot bind");
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waiting here means that a request made right after construction finds the server already
  // accepting.
  while (!server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Server::~Server() {
  // stop has to come before join, because listen_after_bind does not return until the server is
  // stopped.
  server_->stop();
  thread_.join();
}

std::string Server::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace test_http
