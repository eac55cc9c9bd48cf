// The Nagios form: what the plugin keeps of each record, written at the end.
#include <utility>

#include "report/endpoint_record.h"
#include "report/nagios_writer.h"

namespace report {
namespace {

class NagiosForm : public Form {
 public:
  NagiosForm(const Options& options, std::time_t now, LineSink& sink)
      : options_(options.nagios), now_(now), sink_(sink) {}

  bool take(certcheck::CertificateRecord&& r) override {
    records_.push_back(nagios_record(std::move(r)));
    return true;
  }

  std::optional<int> finish(const Tally&) override {
    const WriteLine line = [this](std::string_view text) {
      return sink_.write({text});
    };
    bool write_failed = false;
    const NagiosState state =
        write_nagios(records_, options_, now_, line, write_failed);
    if (write_failed) {
      return std::nullopt;
    }
    return static_cast<int>(state);
  }

 private:
  const NagiosOptions& options_;
  std::time_t now_;
  LineSink& sink_;
  std::vector<NagiosRecord> records_;
};

}  // namespace

std::unique_ptr<Form> nagios_form(const Options& options, std::time_t now,
                                  LineSink& sink) {
  return std::make_unique<NagiosForm>(options, now, sink);
}

NagiosRecord nagios_record(certcheck::CertificateRecord&& r) {
  NagiosRecord n;
  n.scope = r.scope;
  n.path = std::move(r.path);
  n.block = r.block;
  n.status = r.status;
  n.not_before = r.not_before_seconds;
  n.not_after = r.not_after_seconds;
  n.subject = std::move(r.subject);
  n.error = std::move(r.error);
  if (address_of(r) != nullptr) {
    n.address = std::move(r.address);
  }
  return n;
}

}  // namespace report
