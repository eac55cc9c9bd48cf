// A bounded HTTP GET for the issuers a chain did not send: http:// alone,
// at most two redirects, at most 64 KiB, within the probe's deadline, and
// no proxy. The request itself is the HTTP library's, a pair
// (http_request_httplib.cpp, http_request_unbuilt.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tls {

constexpr size_t kMaxFetchBytes = size_t{64} * 1024;
constexpr int kMaxRedirects = 2;

struct HttpUrl {
  std::string host;  // an IPv6 literal without its brackets
  int port = 80;
  std::string target;  // "/ca.der", with any query
};

// parse_http_url splits an http:// URL; for any other scheme, or one that
// cannot be read, it returns empty and says why.
std::optional<HttpUrl> parse_http_url(const std::string& url, std::string& why);

// What one request came to, no redirect followed.
struct HttpAnswer {
  int status = 0;  // 0: no answer, and why says what stopped it
  std::string location;
  std::string body;  // a 200's, at most max_bytes
  std::string why;   // "larger than 64 KiB", "timed out", "connection ..."
};

// http_request sends one GET and reads its answer until the deadline; a
// body longer than max_bytes is refused as soon as it is seen to be.
HttpAnswer http_request(const HttpUrl& url,
                        std::chrono::steady_clock::time_point deadline,
                        size_t max_bytes);

// Whether this build has an HTTP client at all.
bool http_client_built();

struct HttpReply {
  bool ok = false;
  std::string body;  // when ok
  std::string why;   // "HTTP 404", "larger than 64 KiB", "timed out after 10 s"
};

// http_get fetches url, following at most kMaxRedirects redirects itself,
// all within deadline.
HttpReply http_get(const std::string& url, std::chrono::milliseconds deadline);

}  // namespace tls
