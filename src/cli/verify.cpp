#include "cli/verify.h"

#include <optional>
#include <string>

#include "certcheck/chain_verify.h"
#include "certcheck/date_check.h"
#include "certcheck/pem_loader.h"
#include "cli/file_text.h"
#include "support/console.h"

namespace cli {

using support::Stream;
using support::write_line;

bool verify_pem_files(const char* ca_path, const char* cert_path) {
  std::optional<certcheck::CertificateList> ca_list =
      certcheck::load_pem_certificates(read_file_contents(ca_path));
  if (!ca_list) {
    (void)write_line(Stream::err, {"ca [", ca_path, "] failed to load"});
    return false;
  }
  certcheck::X509Ptr cert =
      certcheck::load_pem_certificate(read_file_contents(cert_path));
  if (!cert) {
    (void)write_line(Stream::err, {"cert [", cert_path, "] failed to load"});
    return false;
  }
  // PEM's reader may pick a block that the date check's marker scan did not
  // judge, so the certificate that is verified is checked for its dates too.
  if (!certcheck::certificate_in_date(cert.get())) {
    (void)write_line(Stream::err,
                     {"pem file [", cert_path, "] fails date validity"});
    return false;
  }
  std::string error;
  const bool verified =
      certcheck::verify_certificate(cert.get(), *ca_list, &error);
  cert.reset();
  certcheck::free_certificate_list(ca_list);
  if (!verified) {
    (void)write_line(Stream::err, {error});
  }
  return verified;
}

}  // namespace cli
