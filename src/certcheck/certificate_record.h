// What the report says of one certificate block, or of a whole file.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/date_check.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {

// In the order the summaries count them.
enum class RecordStatus {
  valid,
  expiring,
  expired,
  revoked,  // by its issuer's word: a stapled response, a CRL
  not_yet_valid,
  bad_time,
  unparsable,
  unreadable,
  no_certificate,
  locked,       // a PKCS#12 file that no password given opens
  unreachable,  // an endpoint address that gave no chain
  // A chain's verdicts that no certificate has of its own.
  untrusted,      // no path to a trust anchor
  incomplete,     // an issuer was neither sent nor among the anchors
  name_mismatch,  // the leaf does not carry the name asked for
  key_mismatch,   // the key beside the chain is not the leaf's
  count_          // not a status: how many there are
};
constexpr int kRecordStatusCount = static_cast<int>(RecordStatus::count_);
static_assert(kRecordStatusCount == 15, "a new status needs its name");
// The statuses before untrusted are those a record other than a chain's
// can have.
constexpr int kItemStatusCount = static_cast<int>(RecordStatus::untrusted);

// What a record is about, set where the record is made.
enum class Scope {
  certificate,  // a certificate that was read; its fields are filled in
  block,        // a block of a file that gave no certificate
  file,         // a whole file that gave no certificate
  operand,      // an operand itself: it cannot be read, or gave no record
  endpoint,     // a probe of one endpoint address that gave no chain
  chain,        // the judgement of the chain whose records come before it
  crl,          // a certificate revocation list that was read
};

// record_status returns the dates' verdict as a record's status.
RecordStatus record_status(DateStatus status);

// scope_name returns the scope as the report spells it ("certificate").
std::string_view scope_name(Scope scope);

// status_name returns the status as the report spells it ("not-yet-valid").
std::string_view status_name(RecordStatus status);

// What a certificate was read from.
// A JKS or JCEKS keystore is jks.
enum class Format { pem, der, pkcs7, pkcs12, tls, jks };

// format_name returns the format as the report spells it ("pkcs12").
std::string_view format_name(Format format);

// A value that does not apply, or cannot be had, is empty.
struct CertificateRecord {
  Scope scope = Scope::block;
  // Shared by the records of one file: a long path is not copied per block.
  std::shared_ptr<const std::string> path;
  std::optional<size_t> block;  // 1-based, in the file
  std::optional<size_t> line;   // 1-based line of the BEGIN marker
  RecordStatus status = RecordStatus::unparsable;
  std::optional<long> days_left;  // whole days to notAfter, rounded down
  std::optional<std::string> not_before, not_after;  // YYYY-MM-DDTHH:MM:SSZ
  // The same moments in seconds since 1970 (negative before it).
  std::optional<std::int64_t> not_before_seconds, not_after_seconds;
  std::optional<std::string> subject, issuer;  // RFC 2253, UTF-8
  std::optional<std::string> serial;           // uppercase hex, whole bytes
  std::optional<std::string> sha256;           // "AB:CD:..." of the DER
  std::optional<bool> self_signed, ca;
  // Of a certificate: its subjectAltName's DNS names and IP addresses
  // (RFC 5952 text for IPv6), in its order; empty lists when it has none.
  std::optional<std::vector<std::string>> dns_names, ip_addresses;
  std::optional<std::string> error;
  std::optional<Format> format;  // empty for a file-level record
  // Of an endpoint's records alone: the address probed, the key of the
  // leaf of the chain the certificate was sent in ("rsa", "ecdsa",
  // "ed25519"), the TLS version agreed ("TLSv1.3") and the probe's wall
  // time.
  std::optional<std::string> address, key_type, tls_version;
  std::optional<double> probe_seconds;
  // Of an endpoint's records: the address served a chain of each of two
  // key types, so that its key type tells this one's records apart.
  bool two_chains = false;
  // Of a probe that gave no chain: what failed, in a word ("refused",
  // "timeout", "dns", "starttls", "tls").
  std::optional<std::string> failure;
  // Of a judged chain's certificates: whether the path built uses it.
  std::optional<bool> on_path;
  // Of a chain record: the certificate that sets its earliest expiry
  // ("block 2, CN=Example Intermediate", "anchor, CN=Example Root") and
  // what does not fail ("sent out of order").
  std::optional<std::string> limited_by;
  // Of a chain record: the depth on the path of what sets its earliest
  // expiry, the leaf at 0 (whatever block the leaf is in its file).
  std::optional<size_t> limit_depth;
  std::vector<std::string> notes;
  // Of a record read from a value inside a file: where it was
  // ("Secret/default/web-tls:tls.crt", "kubeconfig/cluster/prod"), or the
  // alias of a keystore's entry or a PKCS#12 bag's friendlyName.
  std::optional<std::string> item;
  // Of a CRL whose signature was checked with the key of an anchor of its
  // issuer's name: whether it verified; empty when it was not checked.
  std::optional<bool> signature_verified;
};

// counts_as_certificate returns true for a record that the summaries count
// among the certificates: one that was read, or a block that gave none. A
// file or operand that gave no certificate is counted apart. Every form and
// the run decide by it.
bool counts_as_certificate(const CertificateRecord& record);

// A CRL is issued for days, not months: it is expiring when its nextUpdate
// is less than this away, unless the run says otherwise (--crl-days).
constexpr std::time_t kCrlWindowSeconds = std::time_t{3} * 86400;

// The moment records are judged at and the early-warning windows: the
// certificates' and the CRLs'.
struct JudgingTime {
  std::time_t now = 0;
  std::time_t window_seconds = 0;
  std::time_t crl_window_seconds = kCrlWindowSeconds;
};
JudgingTime judging_time(std::time_t now, std::time_t window_seconds,
                         std::time_t crl_window_seconds = kCrlWindowSeconds);

// make_record describes the certificate as it stands at at.now, calling it
// expiring when its notAfter is less than at.window_seconds away. The status
// comes from judge_dates, so it agrees with the date check by construction.
CertificateRecord make_record(const X509* cert, const JudgingTime& at);

// What a record is made of when a certificate is read without an X509, all
// borrowed: der is the whole certificate as read, which the digest covers.
struct CertificateParts {
  const ASN1_TIME* not_before = nullptr;
  const ASN1_TIME* not_after = nullptr;
  const X509_NAME* subject = nullptr;
  const X509_NAME* issuer = nullptr;
  const ASN1_INTEGER* serial = nullptr;
  const STACK_OF(X509_EXTENSION)* extensions = nullptr;
  std::string_view der;
  bool self_signed = false;
  bool ca = false;
};

// make_record from the parts gives each field as the X509 overload does
// for the same certificate.
CertificateRecord make_record(const CertificateParts& parts,
                              const JudgingTime& at);

// name_text returns the name as the records write it: RFC 2253, UTF-8
// bytes kept; empty when it cannot be printed.
std::optional<std::string> name_text(const X509_NAME* name);

// serial_text returns the INTEGER as a record's serial: uppercase hex of
// its content octets, whole bytes, "-" before a negative one, "00" for 0.
std::string serial_text(const ASN1_INTEGER* serial);

// sha256_text returns the fingerprint of the bytes as the records write it
// ("AB:CD:..."), or empty when the digest fails.
std::optional<std::string> sha256_text(std::string_view der);

// A moment as the records write it, as text (YYYY-MM-DDTHH:MM:SSZ) and as
// seconds since 1970.
struct DateText {
  std::string text;
  std::int64_t seconds = 0;
};

// date_text returns the moment, or empty when X509_cmp_time cannot compare
// it, as the records leave such a date out.
std::optional<DateText> date_text(const ASN1_TIME* t);

// days_until returns the whole days from now to the moment, rounded toward
// minus infinity (one hour ago is day -1), as a record's days_left.
long days_until(std::int64_t at, std::time_t now);

// Takes a record; returns false to stop the records coming.
using EmitRecord = std::function<bool(CertificateRecord&&)>;

}  // namespace certcheck
