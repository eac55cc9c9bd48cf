/*
 * Loads every certificate in a PEM file, stops at the first one out of date, frees the list, and
 * reports a load failure or a date failure as one line on standard error.
 */
#include "cli/validate.h"

#include <optional>

#include "certcheck/date_check.h"
#include "certcheck/pem_loader.h"
#include "cli/file_text.h"
#include "support/console.h"

namespace cli {

using support::Stream;
using support::write_line;

bool validate_pem_file(const char* path) {
  std::optional<certcheck::CertificateList> list =
      certcheck::load_pem_certificates(read_file_contents(path));
  if (!list) {
    (void)write_line(Stream::err, {"pem file [", path, "] failed to load"});
    return false;
  }
  // It starts true, so a list that loaded counts as in date until one of its certificates is found
  // not to be.
  bool in_date = true;
  for (const certcheck::X509Ptr& cert : *list) {
    if (!certcheck::certificate_in_date(cert.get())) {
      in_date = false;
      break;
    }
  }
  certcheck::free_certificate_list(list);
  if (!in_date) {
    (void)write_line(Stream::err,
                     {"pem file [", path, "] fails date validity"});
  }
  return in_date;
}

}  // namespace cli
