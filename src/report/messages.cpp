#include "report/messages.h"

#include <string>

#include "report/utf8.h"
#include "support/console.h"

namespace report {

void complain(std::initializer_list<std::string_view> pieces) {
  std::string line = "zarncertreport: ";
  // Paths, values and server words come in these pieces: each is escaped
  // as a subject is, so no byte of theirs acts on a terminal or a log.
  for (const std::string_view piece : pieces) {
    line += printable(piece);
  }
  // Standard error that cannot be written leaves nowhere to say so.
  (void)support::write_line(support::Stream::err, {line});
}

void complain_as(OutputFormat format, std::string_view message) {
  complain({message});
  if (format == OutputFormat::nagios) {
    (void)support::write_line(support::Stream::out,
                              {"CERTS UNKNOWN - ", printable(message)});
  }
}

}  // namespace report
