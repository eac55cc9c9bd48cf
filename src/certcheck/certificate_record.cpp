#include "certcheck/certificate_record.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "certcheck/date_check.h"
#include "certcheck/hex.h"
#include "certcheck/openssl_ptr.h"
#include "certcheck/subject_names.h"

namespace certcheck {
namespace {

constexpr std::string_view kNames[kRecordStatusCount] = {
    "valid",          "expiring",      "expired",      "revoked",
    "not-yet-valid",  "bad-time",      "unparsable",   "unreadable",
    "no-certificate", "locked",        "unreachable",  "untrusted",
    "incomplete",     "name-mismatch", "key-mismatch",
};
constexpr std::string_view kFormats[] = {"pem",    "der", "pkcs7",
                                         "pkcs12", "tls", "jks"};
static_assert(std::size(kFormats) == static_cast<size_t>(Format::jks) + 1,
              "a new format needs its name");

// Days from 1970-01-01 to the civil date, for any year of the proleptic
// Gregorian calendar; no time_t or gmtime is involved, so the year 9999 is
// the same on every platform.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The date as text and as seconds, both from one ASN1_TIME_to_tm. A time
// that X509_cmp_time cannot compare has neither.
void read_date(const ASN1_TIME* t, bool comparable,
               std::optional<std::string>& text,
               std::optional<std::int64_t>& seconds) {
  std::tm tm{};
  if (!comparable || ASN1_TIME_to_tm(t, &tm) != 1) {
    return;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  text = buffer;
  const std::int64_t days = days_from_civil(
      std::int64_t{tm.tm_year} + 1900, static_cast<unsigned>(tm.tm_mon + 1),
      static_cast<unsigned>(tm.tm_mday));
  seconds = days * 86400 + std::int64_t{tm.tm_hour} * 3600 +
            std::int64_t{tm.tm_min} * 60 + tm.tm_sec;
}

// The memory BIO is emptied first, so one serves every name of a record.
std::optional<std::string> name_in(BIO* bio, const X509_NAME* name) {
  // UTF-8 bytes are kept as they are rather than escaped.
  const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  if (bio == nullptr || BIO_reset(bio) != 1 ||
      X509_NAME_print_ex(bio, name, 0, flags) < 0) {
    return std::nullopt;
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(std::max(size, 0L)));
}

// Self-signed as RFC 5280 means it: the library's flag says the names (and
// key identifiers) match, and the certificate's own key must then verify
// its signature. Only such certificates pay for a signature check.
bool self_signed(X509* cert, uint32_t flags) {
  if ((flags & EXFLAG_SS) == 0) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(cert);
  return key != nullptr && X509_verify(cert, key) == 1;
}

// "AB:CD:...", the fingerprint as the records write it.
std::string fingerprint_text(const unsigned char* md, unsigned int size) {
  std::string text;
  append_hex(text, {reinterpret_cast<const char*>(md), size}, HexCase::upper,
             ':');
  return text;
}

std::optional<std::string> sha256_text(const X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, EVP_sha256(), md, &size) != 1) {
    return std::nullopt;
  }
  return fingerprint_text(md, size);
}

// Every field but the fingerprint, which each reader takes its own way.
CertificateRecord record_of(const CertificateParts& parts,
                            const JudgingTime& at) {
  CertificateRecord r;
  r.scope = Scope::certificate;
  KnownDates known;
  r.status = record_status(judge_dates(parts.not_before, parts.not_after,
                                       at.now, at.window_seconds, &known));
  read_date(parts.not_before, known.not_before, r.not_before,
            r.not_before_seconds);
  read_date(parts.not_after, known.not_after, r.not_after, r.not_after_seconds);
  if (r.not_after_seconds) {
    r.days_left = days_until(*r.not_after_seconds, at.now);
  }
  const BioPtr names(BIO_new(BIO_s_mem()));
  r.subject = name_in(names.get(), parts.subject);
  r.issuer = name_in(names.get(), parts.issuer);
  if (parts.serial != nullptr) {
    r.serial = serial_text(parts.serial);
  }
  r.self_signed = parts.self_signed;
  r.ca = parts.ca;
  SubjectNames alt = subject_names(parts.extensions);
  r.dns_names = std::move(alt.dns);
  r.ip_addresses = std::move(alt.ip);
  return r;
}

}  // namespace

// Whole bytes, as the INTEGER's content octets stand, with a sign: serial 0
// is "00", as OpenSSL's own tools print it, where a bignum's hex is "0".
std::string serial_text(const ASN1_INTEGER* serial) {
  const int length = ASN1_STRING_length(serial);
  std::string text = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
  if (length <= 0) {
    return text + "00";
  }
  append_hex(text,
             {reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
              static_cast<size_t>(length)});
  return text;
}

std::optional<std::string> sha256_text(std::string_view der) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(der.data(), der.size(), md, &size, EVP_sha256(), nullptr) !=
      1) {
    return std::nullopt;
  }
  return fingerprint_text(md, size);
}

RecordStatus record_status(DateStatus status) {
  switch (status) {
    case DateStatus::bad_time:
      return RecordStatus::bad_time;
    case DateStatus::not_yet_valid:
      return RecordStatus::not_yet_valid;
    case DateStatus::expired:
      return RecordStatus::expired;
    case DateStatus::expiring:
      return RecordStatus::expiring;
    case DateStatus::valid:
      break;
  }
  return RecordStatus::valid;
}

bool counts_as_certificate(const CertificateRecord& record) {
  return record.scope == Scope::certificate || record.scope == Scope::block;
}

std::string_view scope_name(Scope scope) {
  constexpr std::string_view kScopes[] = {
      "certificate", "block", "file", "operand", "endpoint", "chain", "crl"};
  static_assert(std::size(kScopes) == static_cast<size_t>(Scope::crl) + 1,
                "a new scope needs its name");
  return kScopes[static_cast<int>(scope)];
}

std::string_view status_name(RecordStatus status) {
  return kNames[static_cast<int>(status)];
}

std::string_view format_name(Format format) {
  return kFormats[static_cast<int>(format)];
}

std::optional<std::string> name_text(const X509_NAME* name) {
  const BioPtr bio(BIO_new(BIO_s_mem()));
  return name_in(bio.get(), name);
}

std::optional<DateText> date_text(const ASN1_TIME* t) {
  std::optional<std::string> text;
  std::optional<std::int64_t> seconds;
  read_date(t, t != nullptr && X509_cmp_time(t, nullptr) != 0, text, seconds);
  if (!text || !seconds) {
    return std::nullopt;
  }
  return DateText{*text, *seconds};
}

long days_until(std::int64_t at, std::time_t now) {
  const std::int64_t left = at - static_cast<std::int64_t>(now);
  return static_cast<long>(left / 86400 - (left % 86400 < 0 ? 1 : 0));
}

JudgingTime judging_time(std::time_t now, std::time_t window_seconds,
                         std::time_t crl_window_seconds) {
  return {now, window_seconds, crl_window_seconds};
}

CertificateRecord make_record(const CertificateParts& parts,
                              const JudgingTime& at) {
  CertificateRecord r = record_of(parts, at);
  r.sha256 = sha256_text(parts.der);
  return r;
}

CertificateRecord make_record(const X509* cert, const JudgingTime& at) {
  // The extension flags are computed once and cached by the library, which
  // is why it takes the certificate as non-const.
  X509* mutable_cert = const_cast<X509*>(cert);
  const uint32_t flags = X509_get_extension_flags(mutable_cert);
  CertificateParts parts;
  parts.not_before = X509_get0_notBefore(cert);
  parts.not_after = X509_get0_notAfter(cert);
  parts.subject = X509_get_subject_name(cert);
  parts.issuer = X509_get_issuer_name(cert);
  parts.serial = X509_get0_serialNumber(cert);
  parts.extensions = X509_get0_extensions(cert);
  parts.self_signed = self_signed(mutable_cert, flags);
  parts.ca = (flags & EXFLAG_CA) != 0;
  CertificateRecord r = record_of(parts, at);
  r.sha256 = sha256_text(cert);
  return r;
}

}  // namespace certcheck
