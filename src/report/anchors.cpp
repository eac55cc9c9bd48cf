/*
 * Builds the --ca trust store by reading each path through the same operand walk the report uses,
 * adding the certificates it keeps to one X509 store and counting them. The records the walk emits
 * are checked for the first problem. A path fails if it has a problem or adds no certificate.
 * RunAnchors then hands out either this store or the system's.
 */
#include "report/anchors.h"

#include <memory>
#include <utility>

#include "certcheck/file_records.h"
#include "report/operand.h"

namespace report {

bool load_anchors(const std::vector<std::string>& paths,
                  const certcheck::JudgingTime& at, support::TrustStore& out,
                  std::string& error) {
  // The store and count are reset first, so nothing from an earlier call remains in out.
  out.store.reset(X509_STORE_new());
  out.anchors = 0;
  if (!out.store) {
    error = "--ca: out of memory";
    return false;
  }
  RunInputs run;
  for (const std::string& path : paths) {
    // added and problem are kept for each path separately, so every path must give at least one
    // certificate of its own and no problem.
    size_t added = 0;
    std::string problem;
    const ReadRecords read = [&](const std::string& file,
                                 std::string_view bytes,
                                 certcheck::ReadAs read_as,
                                 const certcheck::EmitRecord& emit) {
      certcheck::KeptCertificates kept;
      const certcheck::FileRecords got = certcheck::for_each_file_record(
          std::make_shared<const std::string>(file), bytes, at, {}, emit, &kept,
          nullptr, {}, read_as);
      for (const certcheck::KeptCertificate& k : kept) {
        // A certificate named twice is one anchor.
        if (k.certificate &&
            X509_STORE_add_cert(out.store.get(), k.certificate.get()) == 1) {
          ++added;
        }
      }
      return got;
    };
    const certcheck::EmitRecord emit = [&](certcheck::CertificateRecord&& r) {
      // A file-scope record with no certificate is passed over rather than counted as a problem.
      const bool walked_aside =
          r.scope == certcheck::Scope::file &&
          r.status == certcheck::RecordStatus::no_certificate;
      // A CRL beside the anchors, as a CA's directory holds one, is no
      // anchor and no problem.
      if (r.scope != certcheck::Scope::certificate &&
          r.scope != certcheck::Scope::crl && !walked_aside &&
          problem.empty()) {
        problem = *r.path + ": " + std::string(status_name(r.status)) +
                  (r.error ? ", " + *r.error : std::string());
      }
      return true;
    };
    (void)report_operand(path, read, emit, run);
    if (!problem.empty() || added == 0) {
      error = "--ca " + path + ": " +
              (problem.empty() ? std::string("no certificate") : problem);
      return false;
    }
    out.anchors += added;
  }
  return true;
}

certcheck::TrustAnchors RunAnchors::get() {
  const support::TrustStore& t = use_named_ ? named_ : system_.get();
  return {t.store.get(), t.anchors};
}

}  // namespace report
