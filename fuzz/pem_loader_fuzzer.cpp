// Both loaders on arbitrary bytes, the date check on whatever they parse,
// and the report's records of the same bytes read as a file, in every form
// it takes, with both writers' lines; and what a walk makes of them as the
// start of a file and as a name.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/date_check.h"
#include "certcheck/file_records.h"
#include "certcheck/pem_loader.h"
#include "report/entry_names.h"
#include "report/json_writer.h"
#include "report/nagios_writer.h"
#include "report/prometheus_writer.h"
#include "report/tally.h"
#include "report/text_writer.h"

// libFuzzer's entry point, which no header declares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto list = certcheck::load_pem_certificates(text)) {
    for (const certcheck::X509Ptr& cert : *list) {
      (void)certcheck::certificate_in_date(cert.get());
    }
  }
  if (certcheck::X509Ptr cert = certcheck::load_pem_certificate(text)) {
    (void)certcheck::certificate_in_date(cert.get());
  }
  report::Tally tally;
  std::vector<certcheck::CertificateRecord> records;
  const auto path = std::make_shared<const std::string>("fuzz\n\xC2\x9B.pem");
  const certcheck::JudgingTime at =
      certcheck::judging_time(std::time(nullptr), std::time_t{30} * 86400);
  // The bytes as a file: PEM, DER, PKCS#7 or PKCS#12, opened without a
  // password and with one.
  const certcheck::Pkcs12Access none;
  const certcheck::Pkcs12Access fuzz{"fuzz", 4};
  for (const certcheck::Pkcs12Access* access : {&none, &fuzz}) {
    (void)certcheck::for_each_file_record(
        path, text, at, *access, [&](certcheck::CertificateRecord&& r) {
          report::count(tally, r);
          (void)report::text_line_without_path(r, true);
          (void)report::json_line_without_path(r);
          (void)report::text_path(*r.path);
          (void)report::json_path(*r.path);
          records.push_back(std::move(r));
          return true;
        });
  }
  // Read as a walk reads a file by a certificate's name.
  (void)certcheck::for_each_file_record(
      path, text, at, none,
      [&](certcheck::CertificateRecord&& r) {
        report::count(tally, r);
        return true;
      },
      nullptr, nullptr, {}, certcheck::ReadAs::certificate_file);
  // What a walk makes of the bytes as the start of a file, and of their
  // first line as a name.
  (void)report::looks_like_kubeconfig(text);
  (void)report::looks_like_certificate_store(text);
  (void)report::walk_name(std::string(text.substr(0, text.find('\n'))));
  (void)report::summary_line(tally, std::int64_t{30} * 86400);
  // The monitoring forms over every record, their lines dropped.
  const report::WriteLine drop = [](std::string_view) { return true; };
  (void)report::write_prometheus(records, tally, at.now, drop);
  std::vector<report::NagiosRecord> kept;
  kept.reserve(records.size());
  for (certcheck::CertificateRecord& r : records) {
    kept.push_back(report::nagios_record(std::move(r)));
  }
  bool failed = false;
  (void)report::write_nagios(kept, report::NagiosOptions{}, at.now, drop,
                             failed);
  ERR_clear_error();
  return 0;
}
