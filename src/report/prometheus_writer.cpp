#include "report/prometheus_writer.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "report/endpoint_record.h"
#include "report/utf8.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;
using certcheck::Scope;

std::string label_value(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (const char ch : valid) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// Label pairs are appended in the order given, as name="value".
class Labels {
 public:
  Labels& add(std::string_view name, std::string_view value) {
    text_ += text_.empty() ? "{" : ",";
    text_.append(name);
    text_ += "=\"";
    text_ += label_value(value);
    text_ += '"';
    return *this;
  }
  std::string done() { return text_.empty() ? std::string() : text_ + "}"; }

 private:
  std::string text_;
};

std::string block_text(const CertificateRecord& r) {
  return r.block ? std::to_string(*r.block) : std::string();
}

// Where in its file a record was (a Kubernetes item, a keystore entry's
// alias), after the block; a record of no item adds nothing, and its series
// are as they always were.
void add_item(Labels& labels, const CertificateRecord& r) {
  if (r.item) {
    labels.add("item", *r.item);
  }
}

// The labels every certificate family starts with.
Labels certificate_labels(const CertificateRecord& r) {
  Labels labels;
  labels.add("path", *r.path).add("block", block_text(r));
  add_item(labels, r);
  labels.add("subject", r.subject.value_or(""))
      .add("issuer", r.issuer.value_or(""))
      .add("serial", r.serial.value_or(""));
  return labels;
}

// A judged chain's certificate says whether the path built uses it; one
// that was not judged adds nothing, and its series are as they always were.
void add_on_path(Labels& labels, const CertificateRecord& r) {
  if (r.on_path) {
    labels.add("on_path", *r.on_path ? "true" : "false");
  }
}

// The labels an endpoint's certificate adds after a family's own, so that
// the chains of two key types from one address stay apart; a file's
// certificate adds none, and its series are as they always were. on_path
// comes last.
std::string done_with_endpoint(Labels& labels, const CertificateRecord& r) {
  if (is_endpoint_record(r)) {
    const std::string* address = address_of(r);
    labels.add("address", address ? *address : "")
        .add("key_type", r.key_type.value_or(""));
  }
  add_on_path(labels, r);
  return labels.done();
}

// One family: its header before its first sample, and each name-and-labels
// line once, the first record's, should an operand be named twice.
class Family {
 public:
  Family(const WriteLine& line, std::string_view name, std::string_view help)
      : line_(line), name_(name), help_(help) {}

  bool sample(const std::string& labels, std::string_view value) {
    if (!seen_.insert(labels).second) {
      return true;
    }
    if (!started_) {
      started_ = true;
      if (!line_("# HELP " + name_ + " " + help_) ||
          !line_("# TYPE " + name_ + " gauge")) {
        return false;
      }
    }
    return line_(name_ + labels + " " + std::string(value));
  }

 private:
  const WriteLine& line_;
  std::string name_;
  std::string help_;
  bool started_ = false;
  std::unordered_set<std::string> seen_;
};

bool dates(const std::vector<CertificateRecord>& records, const WriteLine& line,
           bool after) {
  Family family(line,
                after ? "zarncert_certificate_not_after_timestamp_seconds"
                      : "zarncert_certificate_not_before_timestamp_seconds",
                after ? "The certificate's notAfter, in seconds since 1970."
                      : "The certificate's notBefore, in seconds since 1970.");
  for (const CertificateRecord& r : records) {
    const auto& at = after ? r.not_after_seconds : r.not_before_seconds;
    if (r.scope != Scope::certificate || !at) {
      continue;
    }
    Labels labels = certificate_labels(r);
    if (!family.sample(done_with_endpoint(labels, r), std::to_string(*at))) {
      return false;
    }
  }
  return true;
}

// "a.example,b.example": the names, joined with commas.
std::string joined(const std::optional<std::vector<std::string>>& names) {
  std::string text;
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    text += text.empty() ? "" : ",";
    text += name;
  }
  return text;
}

bool info(const std::vector<CertificateRecord>& records,
          const WriteLine& line) {
  Family family(line, "zarncert_certificate_info",
                "Each certificate read, with its status; always 1.");
  const auto flag = [](const std::optional<bool>& b) {
    return b.value_or(false) ? "true" : "false";
  };
  for (const CertificateRecord& r : records) {
    if (r.scope != Scope::certificate) {
      continue;
    }
    Labels labels = certificate_labels(r);
    labels.add("sha256", r.sha256.value_or(""))
        .add("status", certcheck::status_name(r.status))
        .add("self_signed", flag(r.self_signed))
        .add("ca", flag(r.ca))
        .add("dns_names", joined(r.dns_names));
    if (!family.sample(done_with_endpoint(labels, r), "1")) {
      return false;
    }
  }
  return true;
}

bool file_errors(const std::vector<CertificateRecord>& records,
                 const WriteLine& line) {
  Family family(line, "zarncert_file_error",
                "A file or block that gave no certificate, with the reason; "
                "always 1.");
  for (const CertificateRecord& r : records) {
    // An unreachable endpoint is no file: zarncert_endpoint_up says it; a
    // chain and a CRL have families of their own.
    if (r.scope == Scope::certificate || r.scope == Scope::endpoint ||
        r.scope == Scope::chain || r.scope == Scope::crl) {
      continue;
    }
    Labels labels;
    labels.add("path", *r.path).add("block", block_text(r));
    add_item(labels, r);
    labels.add("status", certcheck::status_name(r.status))
        .add("reason", r.error.value_or(""));
    if (!family.sample(labels.done(), "1")) {
      return false;
    }
  }
  return true;
}

// A CRL's series are named by its path, block and issuer.
Labels crl_labels(const CertificateRecord& r) {
  Labels labels;
  labels.add("path", *r.path).add("block", block_text(r));
  add_item(labels, r);
  labels.add("issuer", r.subject.value_or(""));
  return labels;
}

// "verified", "fails" or "not-checked": how the CRL's signature stood.
std::string_view signature_word(const CertificateRecord& r) {
  if (!r.signature_verified) {
    return "not-checked";
  }
  return *r.signature_verified ? "verified" : "fails";
}

// zarncert_crl_next_update_timestamp_seconds, for a CRL with nextUpdate;
// zarncert_crl_signature_verified, for one whose signature was checked;
// zarncert_crl_info, with its status and its signature's word, for each.
bool crls(const std::vector<CertificateRecord>& records,
          const WriteLine& line) {
  const auto each = [&records](const auto& sample) {
    for (const CertificateRecord& r : records) {
      if (r.scope == Scope::crl && !sample(r)) {
        return false;
      }
    }
    return true;
  };
  Family next(line, "zarncert_crl_next_update_timestamp_seconds",
              "The CRL's nextUpdate, in seconds since 1970.");
  Family verified(line, "zarncert_crl_signature_verified",
                  "1 when an anchor of the CRL's issuer verifies its "
                  "signature, 0 when none does; absent when not checked.");
  Family info(line, "zarncert_crl_info",
              "Each CRL read, with its status and whether its signature "
              "verified; always 1.");
  return each([&next](const CertificateRecord& r) {
           return !r.not_after_seconds ||
                  next.sample(crl_labels(r).done(),
                              std::to_string(*r.not_after_seconds));
         }) &&
         each([&verified](const CertificateRecord& r) {
           return !r.signature_verified ||
                  verified.sample(crl_labels(r).done(),
                                  *r.signature_verified ? "1" : "0");
         }) &&
         each([&info](const CertificateRecord& r) {
           Labels labels = crl_labels(r);
           labels.add("status", certcheck::status_name(r.status))
               .add("signature", signature_word(r));
           return info.sample(labels.done(), "1");
         });
}

// What the probes of one address came to.
struct Probed {
  std::string labels;
  Labels down;  // the labels with the failure's word, for up 0
  bool up = false;
  double seconds = 0;
};

// The value as Prometheus reads it, the same in every locale.
std::string number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value,
                                 std::chars_format::general, 6)
                       .ptr;
  return std::string(text, end);
}

// One sample a target and address, in the order first met, however many
// chains it gave: up when any probe of it read a chain, and the longest of
// its probes' times.
bool endpoints(const std::vector<CertificateRecord>& records,
               const WriteLine& line) {
  std::vector<Probed> probed;
  std::unordered_map<std::string, size_t> at;
  for (const CertificateRecord& r : records) {
    if (!is_endpoint_record(r) || r.scope == Scope::chain) {
      continue;
    }
    const std::string* address = address_of(r);
    std::string labels = Labels()
                             .add("path", *r.path)
                             .add("address", address ? *address : "")
                             .done();
    const auto [it, added] = at.emplace(labels, probed.size());
    if (added) {
      Labels down;
      down.add("path", *r.path)
          .add("address", address ? *address : "")
          .add("reason", r.failure.value_or(""));
      probed.push_back({std::move(labels), std::move(down)});
    }
    Probed& p = probed[it->second];
    p.up = p.up || r.scope == Scope::certificate;
    p.seconds = std::max(p.seconds, r.probe_seconds.value_or(0));
  }
  Family up(line, "zarncert_endpoint_up",
            "1 when the endpoint's address gave a chain, 0 when it was "
            "unreachable, with what failed: refused, timeout, dns, "
            "starttls or tls.");
  for (Probed& p : probed) {
    if (!up.sample(p.up ? p.labels : p.down.done(), p.up ? "1" : "0")) {
      return false;
    }
  }
  Family seconds(line, "zarncert_endpoint_probe_seconds",
                 "How long the probes of the endpoint's address took, the "
                 "longest of them, in seconds.");
  for (const Probed& p : probed) {
    if (!seconds.sample(p.labels, number(p.seconds))) {
      return false;
    }
  }
  return true;
}

// A chain's series are named by its path, and an endpoint's chain by its
// address and key type besides, since one address may give a chain of each
// key type; a file's chain has neither label, as a file's certificate has
// not.
Labels chain_labels(const CertificateRecord& r) {
  Labels labels;
  labels.add("path", *r.path);
  if (r.address || r.key_type) {
    labels.add("address", r.address.value_or(""))
        .add("key_type", r.key_type.value_or(""));
  }
  return labels;
}

// What a client would reach: in date (valid or expiring) or not.
bool chain_verified(const CertificateRecord& r) {
  return r.status == RecordStatus::valid || r.status == RecordStatus::expiring;
}

// zarncert_chain_not_after_timestamp_seconds, the earliest notAfter on the
// path built; zarncert_chain_verified; zarncert_chain_info with the status,
// the anchor's subject and the certificate that sets the expiry.
bool chains(const std::vector<CertificateRecord>& records,
            const WriteLine& line) {
  const auto each = [&records](const auto& sample) {
    for (const CertificateRecord& r : records) {
      if (r.scope == Scope::chain && !sample(r)) {
        return false;
      }
    }
    return true;
  };
  Family after(line, "zarncert_chain_not_after_timestamp_seconds",
               "The earliest notAfter on the chain's path, anchor included, "
               "in seconds since 1970.");
  Family verified(line, "zarncert_chain_verified",
                  "1 when a client would accept the chain (valid or "
                  "expiring), else 0.");
  Family info(line, "zarncert_chain_info",
              "Each chain judged, with its status, its anchor and what sets "
              "its expiry; always 1.");
  return each([&after](const CertificateRecord& r) {
           return !r.not_after_seconds ||
                  after.sample(chain_labels(r).done(),
                               std::to_string(*r.not_after_seconds));
         }) &&
         each([&verified](const CertificateRecord& r) {
           return verified.sample(chain_labels(r).done(),
                                  chain_verified(r) ? "1" : "0");
         }) &&
         each([&info](const CertificateRecord& r) {
           Labels labels = chain_labels(r);
           labels.add("status", certcheck::status_name(r.status))
               .add("anchor", r.issuer.value_or(""))
               .add("limited_by", r.limited_by.value_or(""));
           return info.sample(labels.done(), "1");
         });
}

// Every record counts under its status, whatever it is about (a CRL, a
// chain, a certificate off its chain's path, a file that gave none), so
// that no record is missing from the sum; every status has a sample.
bool record_counts(const std::vector<CertificateRecord>& records,
                   const WriteLine& line) {
  size_t by_status[certcheck::kRecordStatusCount] = {};
  for (const CertificateRecord& r : records) {
    ++by_status[static_cast<size_t>(r.status)];
  }
  Family counts(line, "zarncert_records",
                "Records of the last run by status, every record counted: "
                "certificates, CRLs, chains and what gave none.");
  for (int s = 0; s < certcheck::kRecordStatusCount; ++s) {
    const auto status = static_cast<RecordStatus>(s);
    if (!counts.sample(Labels().add("status", status_name(status)).done(),
                       std::to_string(by_status[static_cast<size_t>(s)]))) {
      return false;
    }
  }
  return true;
}

bool run_metrics(const Tally& tally, std::time_t now, const WriteLine& line) {
  Family last(line, "zarncert_last_run_timestamp_seconds",
              "When the last run judged the certificates, in seconds since "
              "1970.");
  Family files(line, "zarncert_files_read", "Files the last run read.");
  Family excluded(line, "zarncert_excluded",
                  "Entries the last run left out by --exclude.");
  Family seen_twice(line, "zarncert_seen_twice",
                    "Files the last run met again, through a link or another "
                    "operand, and did not read again, and endpoints given "
                    "again and probed once.");
  Family repeated(line, "zarncert_repeated",
                  "Certificates the last run had reported already and left "
                  "out under --unique.");
  return last.sample("", std::to_string(static_cast<std::int64_t>(now))) &&
         files.sample("", std::to_string(tally.files_read)) &&
         excluded.sample("", std::to_string(tally.excluded)) &&
         seen_twice.sample("", std::to_string(tally.seen_twice)) &&
         repeated.sample("", std::to_string(tally.repeated));
}

// The families group their samples, so every record is kept to the end.
class PrometheusForm : public Form {
 public:
  PrometheusForm(std::time_t now, LineSink& sink) : now_(now), sink_(sink) {}

  bool take(CertificateRecord&& r) override {
    records_.push_back(std::move(r));
    return true;
  }

  std::optional<int> finish(const Tally& tally) override {
    const WriteLine line = [this](std::string_view text) {
      return sink_.write({text});
    };
    if (!write_prometheus(records_, tally, now_, line)) {
      return std::nullopt;
    }
    return tally.all_valid() ? 0 : 1;
  }

 private:
  std::time_t now_;
  LineSink& sink_;
  std::vector<CertificateRecord> records_;
};

}  // namespace

std::unique_ptr<Form> prometheus_form(std::time_t now, LineSink& sink) {
  return std::make_unique<PrometheusForm>(now, sink);
}

bool write_prometheus(const std::vector<CertificateRecord>& records,
                      const Tally& tally, std::time_t now,
                      const WriteLine& line) {
  return dates(records, line, true) && dates(records, line, false) &&
         info(records, line) && crls(records, line) &&
         file_errors(records, line) && endpoints(records, line) &&
         chains(records, line) && record_counts(records, line) &&
         run_metrics(tally, now, line);
}

}  // namespace report
