#include <nlohmann/json.hpp>

#include "report/writers.h"

namespace report {
namespace {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

}  // namespace

std::string json_line(const certcheck::CertificateRecord& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // The keys are distinct and go in the order they are written, so they are
  // appended without the map's search for an existing key.
  auto& object = j.get_ref<nlohmann::ordered_json::object_t&>();
  object.reserve(14);
  auto put = [&](const char* key, nlohmann::ordered_json value) {
    object.std::vector<
        nlohmann::ordered_json::object_t::value_type>::emplace_back(key,
                                                                    std::move(
                                                                        value));
  };
  put("path", r.path);
  put("block", or_null(r.block));
  put("line", or_null(r.line));
  put("status", certcheck::status_name(r.status));
  put("days_left", or_null(r.days_left));
  put("not_before", or_null(r.not_before));
  put("not_after", or_null(r.not_after));
  put("subject", or_null(r.subject));
  put("issuer", or_null(r.issuer));
  put("serial", or_null(r.serial));
  put("sha256", or_null(r.sha256));
  put("self_signed", or_null(r.self_signed));
  put("ca", or_null(r.ca));
  put("error", or_null(r.error));
  // Replacement characters rather than an exception for bytes in a path or
  // name that are not UTF-8.
  return j.dump(-1, ' ', false,
                nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace report
