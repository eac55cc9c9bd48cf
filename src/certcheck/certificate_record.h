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

#include "certcheck/openssl_ptr.h"

namespace certcheck {

// In the order the summary counts them; the first six are about blocks, the
// last three about whole files or operands.
enum class RecordStatus {
  valid,
  expiring,
  expired,
  not_yet_valid,
  bad_time,
  unparsable,
  unreadable,
  no_certificate,
  locked,  // a PKCS#12 file that no password given opens
};
constexpr int kRecordStatusCount = 9;

// status_name returns the status as the report spells it ("not-yet-valid").
std::string_view status_name(RecordStatus status);

// What a certificate was read from.
enum class Format { pem, der, pkcs7, pkcs12 };

// format_name returns the format as the report spells it ("pkcs12").
std::string_view format_name(Format format);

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
  std::optional<std::string> serial;  // uppercase hex, whole bytes
  std::optional<std::string> sha256;  // "AB:CD:..." of the DER
  std::optional<bool> self_signed, ca;
  std::optional<std::string> error;
  std::optional<Format> format;  // empty for a file-level record
};

// The moment records are judged at and the early-warning window, with the
// moment also as the ASN1_TIME that every record's days left are counted
// from, made once.
struct JudgingTime {
  std::time_t now = 0;
  std::time_t window_seconds = 0;
  Asn1TimePtr now_asn1;
};
JudgingTime judging_time(std::time_t now, std::time_t window_seconds);

// make_record describes the certificate as it stands at now, calling it
// expiring when its notAfter is less than window_seconds away. The status
// comes from judge_dates, so it agrees with the date check by construction.
CertificateRecord make_record(const X509* cert, std::time_t now,
                              std::time_t window_seconds);
CertificateRecord make_record(const X509* cert, const JudgingTime& at);

// Takes a record; returns false to stop the records coming.
using EmitRecord = std::function<bool(CertificateRecord&&)>;

}  // namespace certcheck
