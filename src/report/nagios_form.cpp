// The Nagios form: what the plugin keeps of each record, written at the end.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "report/endpoint_record.h"
#include "report/nagios_writer.h"

namespace report {
namespace {

// The notBefore of the certificate that sets a chain's expiry: the one on
// the path, among the records of its chain just before it, whose notAfter
// is the chain's. Empty when none is, as when the anchor sets it and was
// not sent.
std::optional<std::int64_t> limiting_not_before(
    const std::vector<NagiosRecord>& before, const NagiosRecord& chain) {
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    const NagiosRecord& r = *it;
    if (r.scope != certcheck::Scope::certificate || *r.path != *chain.path ||
        r.address != chain.address) {
      break;  // the chain's certificates come right before it
    }
    if (r.on_path == true && r.not_after && r.not_after == chain.not_after) {
      return r.not_before;
    }
  }
  return std::nullopt;
}

class NagiosForm : public Form {
 public:
  NagiosForm(const Options& options, std::time_t now, LineSink& sink)
      : options_(options.nagios), now_(now), sink_(sink) {}

  bool take(certcheck::CertificateRecord&& r) override {
    NagiosRecord n = nagios_record(std::move(r));
    if (n.scope == certcheck::Scope::chain && !n.not_before) {
      n.not_before = limiting_not_before(records_, n);
    }
    records_.push_back(std::move(n));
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
  n.item = std::move(r.item);
  n.on_path = r.on_path;
  n.two_chains = r.two_chains;
  if (r.scope == certcheck::Scope::chain || r.two_chains) {
    n.key_type = std::move(r.key_type);
  }
  if (r.scope == certcheck::Scope::chain) {
    n.limited_by = std::move(r.limited_by);
  }
  return n;
}

}  // namespace report
