/*
 * Builds the output form that options.format names on the given sink; only the Nagios form gets
 * both the options and the clock reading.
 */
#include "report/form.h"

#include "report/json_writer.h"
#include "report/nagios_writer.h"
#include "report/prometheus_writer.h"
#include "report/text_writer.h"

namespace report {

std::unique_ptr<Form> make_form(const Options& options, std::time_t now,
                                LineSink& sink) {
  switch (options.format) {
    case OutputFormat::json:
      return json_form(options, sink);
    case OutputFormat::prometheus:
      return prometheus_form(now, sink);
    case OutputFormat::nagios:
      return nagios_form(options, now, sink);
    case OutputFormat::text:
      // Text, and any value the switch does not list, reaches the text form below.
      break;
  }
  return text_form(options, sink);
}

}  // namespace report
