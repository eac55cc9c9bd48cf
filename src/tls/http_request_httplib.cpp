// The HTTP request through Debian's cpp-httplib, which reads no proxy from
// the environment; redirects are followed by http_get, so that they are
// counted and each one is checked for http://.
#include <httplib.h>

#include <cstdlib>

#include "tls/http_get.h"

namespace tls {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTimerSlack{50};

std::string error_words(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection:
      return "no connection";
    case httplib::Error::ConnectionTimeout:
      return "timed out";
    case httplib::Error::Read:
      return "the connection failed while reading";
    case httplib::Error::Write:
      return "the connection failed while writing";
    default:
      return httplib::to_string(error);
  }
}

}  // namespace

bool http_client_built() { return true; }

HttpAnswer http_request(const HttpUrl& url, Clock::time_point deadline,
                        size_t max_bytes) {
  HttpAnswer a;
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) {
    a.why = "timed out";
    return a;
  }
  httplib::Client client(url.host, url.port);
  client.set_connection_timeout(left);
  client.set_read_timeout(left);
  client.set_write_timeout(left);
  client.set_follow_location(false);
  client.set_keep_alive(false);
  client.set_decompress(false);  // nothing compressed is asked for
  bool too_large = false, late = false;
  const httplib::Result result = client.Get(
      url.target,
      [&](const httplib::Response& r) {
        a.status = r.status;
        a.location = r.get_header_value("Location");
        if (r.status != 200) {
          return false;  // only a 200's body is wanted
        }
        const std::string length = r.get_header_value("Content-Length");
        if (!length.empty() &&
            std::strtoull(length.c_str(), nullptr, 10) > max_bytes) {
          too_large = true;
          return false;
        }
        return true;
      },
      [&](const char* data, size_t size) {
        if (Clock::now() >= deadline) {
          late = true;
          return false;
        }
        if (a.body.size() + size > max_bytes) {
          too_large = true;
          return false;
        }
        a.body.append(data, size);
        return true;
      });
  // The library's own timeouts may end a millisecond or so before the
  // deadline, as it counts in whole milliseconds.
  const bool spent = Clock::now() + kTimerSlack >= deadline;
  if (too_large || late || (!result && spent)) {
    a.status = 0;
    a.body.clear();
    a.why = too_large
                ? "larger than " + std::to_string(max_bytes / 1024) + " KiB"
                : std::string("timed out");
  } else if (!result && a.status == 0) {
    a.why = error_words(result.error());
  } else if (!result && a.status == 200) {
    a.status = 0;
    a.body.clear();
    a.why = error_words(result.error());
  }
  return a;
}

}  // namespace tls
