// The builds without an HTTP client (the static and the Windows programs):
// every fetch says so.
#include "tls/http_get.h"

namespace tls {

bool http_client_built() { return false; }

HttpAnswer http_request(const HttpUrl& /*url*/,
                        std::chrono::steady_clock::time_point /*deadline*/,
                        size_t /*max_bytes*/) {
  HttpAnswer a;
  a.why = "this build of the program has no HTTP client";
  return a;
}

}  // namespace tls
