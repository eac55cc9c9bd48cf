// What the report says of one certificate block, or of a whole file.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace certcheck {

// In the order the summary counts them; the first six are about blocks, the
// last two about whole files or operands.
enum class RecordStatus {
  valid,
  expiring,
  expired,
  not_yet_valid,
  bad_time,
  unparsable,
  unreadable,
  no_certificate,
};
constexpr int kRecordStatusCount = 8;

// status_name returns the status as the report spells it ("not-yet-valid").
std::string_view status_name(RecordStatus status);

// A value that does not apply, or cannot be had, is empty.
struct CertificateRecord {
  // Shared by the records of one file: a long path is not copied per block.
  std::shared_ptr<const std::string> path;
  std::optional<size_t> block;  // 1-based, in the file
  std::optional<size_t> line;   // 1-based line of the BEGIN marker
  RecordStatus status = RecordStatus::unparsable;
  std::optional<long> days_left;  // whole days to notAfter, rounded down
  std::optional<std::string> not_before, not_after;  // YYYY-MM-DDTHH:MM:SSZ
  std::optional<std::string> subject, issuer;        // RFC 2253, UTF-8
  std::optional<std::string> serial;                 // uppercase hex
  std::optional<std::string> sha256;                 // "AB:CD:..." of the DER
  std::optional<bool> self_signed, ca;
  std::optional<std::string> error;
};

// make_record describes the certificate as it stands at now, calling it
// expiring when its notAfter is less than window_seconds away. The status
// comes from judge_dates, so it agrees with the date check by construction.
CertificateRecord make_record(const X509* cert, std::time_t now,
                              std::time_t window_seconds);

// Takes a record; returns false to stop the records coming.
using EmitRecord = std::function<bool(CertificateRecord&&)>;

// for_each_record calls emit with a record for each certificate block of the
// text of the file at path, in order, until emit returns false: "unparsable"
// for a block cut off before its END marker ("no END marker"), with
// encryption headers ("encrypted") or that does not parse ("does not
// parse"). Each certificate is freed before its record is emitted. Returns
// the number of records emitted.
size_t for_each_record(const std::shared_ptr<const std::string>& path,
                       std::string_view text, std::time_t now,
                       std::time_t window_seconds, const EmitRecord& emit);

}  // namespace certcheck
