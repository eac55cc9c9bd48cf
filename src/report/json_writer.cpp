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
  nlohmann::ordered_json j;
  j["path"] = r.path;
  j["block"] = or_null(r.block);
  j["line"] = or_null(r.line);
  j["status"] = std::string(certcheck::status_name(r.status));
  j["days_left"] = or_null(r.days_left);
  j["not_before"] = or_null(r.not_before);
  j["not_after"] = or_null(r.not_after);
  j["subject"] = or_null(r.subject);
  j["issuer"] = or_null(r.issuer);
  j["serial"] = or_null(r.serial);
  j["sha256"] = or_null(r.sha256);
  j["self_signed"] = or_null(r.self_signed);
  j["ca"] = or_null(r.ca);
  j["error"] = or_null(r.error);
  // Replacement characters rather than an exception for bytes in a path or
  // name that are not UTF-8.
  return j.dump(-1, ' ', false,
                nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace report
