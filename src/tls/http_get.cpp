#include "tls/http_get.h"

#include <algorithm>
#include <cctype>

namespace tls {
namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

// "10 s", "500 ms", as the probes' reasons say it.
std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  // Whole seconds are shown in s and anything else in ms: 10000 gives "10 s", 1500 gives "1500
  // ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                        : std::to_string(ms) + " ms";
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// Where a Location header points, from the URL that gave it.
std::string resolved(const std::string& location, const HttpUrl& from) {
  if (location.find("://") != std::string::npos) {
    return location;
  }
  // The host is bracketed when it holds a colon, since HttpUrl keeps IPv6 literals bare, and the
  // port is always written, even when it is 80.
  const std::string origin =
      "http://" +
      (from.host.find(':') != std::string::npos ? "[" + from.host + "]"
                                                : from.host) +
      ":" + std::to_string(from.port);
  // A scheme-relative "//host/x" takes http:.
  if (location.rfind("//", 0) == 0) {
    return "http:" + location;
  }
  if (!location.empty() && location.front() == '/') {
    return origin + location;
  }
  // A relative reference replaces the last path segment, the query dropped: from "/a/b?q=1", "c"
  // gives the origin followed by "/a/c".
  const std::string path = from.target.substr(0, from.target.find('?'));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

bool parse_port(const std::string& text, int& port) {
  // Five digits at most keeps std::stoi from overflowing; the range check then refuses 0 and 65536
  // to 99999.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return false;
  }
  port = std::stoi(text);
  return port > 0 && port <= 65535;
}

}  // namespace

std::optional<HttpUrl> parse_http_url(const std::string& url,
                                      std::string& why) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) {
    why = "not a URL";
    return std::nullopt;
  }
  if (lower(url.substr(0, colon)) != "http") {
    why = "only http:// is fetched";
    return std::nullopt;
  }
  const std::string rest = url.substr(colon + 3);
  const size_t end = rest.find_first_of("/?#");
  const std::string authority = rest.substr(0, end);
  std::string target = end == std::string::npos ? "" : rest.substr(end);
  if (const size_t fragment = target.find('#'); fragment != std::string::npos) {
    target.resize(fragment);
  }
  if (target.empty() || target.front() != '/') {
    target.insert(0, "/");
  }
  HttpUrl u;
  u.target = std::move(target);
  std::string port;
  if (authority.find('@') != std::string::npos) {
    why = "a URL with a user name is not fetched";
    return std::nullopt;
  }
  // A closing bracket must end the authority or be followed by ':'.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos ||
        (close + 1 < authority.size() && authority[close + 1] != ':')) {
      why = "not a URL";
      return std::nullopt;
    }
    u.host = authority.substr(1, close - 1);
    port = close + 2 <= authority.size() ? authority.substr(close + 2) : "";
    if (close + 1 < authority.size() && port.empty()) {
      port = "-";  // "[::1]:" has no port
    }
  } else {
    const size_t at = authority.rfind(':');
    u.host = authority.substr(0, at);
    port = at == std::string::npos ? "" : authority.substr(at + 1);
    // A colon with nothing after it becomes "-" so that parse_port refuses it instead of keeping
    // port 80.
    if (at != std::string::npos && port.empty()) {
      port = "-";
    }
  }
  // An empty port string leaves the default 80.
  if (u.host.empty() || (!port.empty() && !parse_port(port, u.port))) {
    why = "not a URL";
    return std::nullopt;
  }
  return u;
}

HttpReply http_get(const std::string& url, std::chrono::milliseconds deadline) {
  HttpReply reply;
  // One time point bounds every hop, so redirects share the deadline rather than each getting it
  // anew.
  const Clock::time_point until = Clock::now() + deadline;
  std::string why;
  std::optional<HttpUrl> at = parse_http_url(url, why);
  // The loop runs while at holds a URL; a redirect that does not parse empties it, and the loop
  // ends with why as the reason.
  for (int redirects = 0; at; ++redirects) {
    HttpAnswer answer = http_request(*at, until, kMaxFetchBytes);
    if (answer.status == 0) {
      // http_request's bare "timed out" is reported with the whole deadline's length.
      reply.why = answer.why == "timed out"
                      ? "timed out after " + duration_text(deadline)
                      : answer.why;
      return reply;
    }
    if (is_redirect(answer.status) && !answer.location.empty()) {
      // redirects counts hops already followed, so with kMaxRedirects 2 the first two redirect
      // answers are followed and the third is refused.
      if (redirects == kMaxRedirects) {
        reply.why = "more than " + std::to_string(kMaxRedirects) + " redirects";
        return reply;
      }
      const std::string next = resolved(answer.location, *at);
      at = parse_http_url(next, why);
      if (!at) {
        why.insert(0, "a redirect to " + next + ": ");
      }
      continue;
    }
    // A redirect status without a Location also ends here, reported by its number.
    if (answer.status != 200) {
      reply.why = "HTTP " + std::to_string(answer.status);
      return reply;
    }
    reply.ok = true;
    reply.body = std::move(answer.body);
    return reply;
  }
  reply.why = why;
  return reply;
}

}  // namespace tls
