#include "report/text_writer.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "certcheck/chain_record.h"
#include "report/endpoint_record.h"
#include "report/utf8.h"

namespace report {
namespace {

using certcheck::CertificateRecord;
using certcheck::RecordStatus;

std::string right_aligned(std::string text, size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

std::string left_aligned(std::string text, size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

const char* colour_of(RecordStatus status) {
  switch (status) {
    case RecordStatus::valid:
      return "\033[32m";
    case RecordStatus::expiring:
      return "\033[33m";
    default:
      return "\033[31m";
  }
}

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "30 days", "12 hours": a span in its largest whole unit.
std::string span(std::int64_t seconds) {
  struct Unit {
    std::int64_t seconds;
    const char *one, *many;
  };
  static constexpr Unit kUnits[] = {{86400, "day", "days"},
                                    {3600, "hour", "hours"},
                                    {60, "minute", "minutes"}};
  for (const Unit& u : kUnits) {
    if (seconds % u.seconds == 0) {
      return counted(static_cast<size_t>(seconds / u.seconds), u.one, u.many);
    }
  }
  return counted(static_cast<size_t>(seconds), "second", "seconds");
}

// ", 2 valid, 1 expired" for each status counted, after the first separator.
void append_counts(std::string& line,
                   const size_t (&by_status)[certcheck::kRecordStatusCount],
                   const char* first, const std::string& expiring_label) {
  const char* separator = first;
  for (int s = 0; s < certcheck::kRecordStatusCount; ++s) {
    const size_t n = by_status[s];
    if (n == 0) {
      continue;
    }
    const auto status = static_cast<RecordStatus>(s);
    line += separator;
    line += std::to_string(n) + " ";
    line += status == RecordStatus::expiring
                ? expiring_label
                : std::string(certcheck::status_name(status));
    separator = ", ";
  }
}

// "CRL CN=Example CA", the CRL's issuer, then its error when it has one:
// "CRL CN=Example CA: no nextUpdate".
std::string crl_name(const CertificateRecord& r) {
  std::string name = "CRL " + printable(r.subject.value_or("-"));
  if (r.error) {
    name += ": " + printable(*r.error);
  }
  return name;
}

// A chain's problems, then its notes, then what limits it when that is not
// the leaf: "limited by block 2, CN=Example Intermediate".
std::string chain_reason(const CertificateRecord& r) {
  std::string reason = r.error.value_or("");
  auto add = [&reason](const std::string& part) {
    reason += reason.empty() ? "" : "; ";
    reason += part;
  };
  for (const std::string& note : r.notes) {
    add(note);
  }
  // The leaf's own expiry is the chain's days; only another's is named.
  if (r.limited_by && r.limit_depth != 0) {
    add("limited by " + *r.limited_by);
  }
  return reason.empty() ? "-" : reason;
}

// The status column fits the longest status a line can hold, a chain's
// with its word before it, so that no status pushes the columns out of
// line and every run's columns are the same.
size_t status_width() {
  static const size_t width = [] {
    size_t longest = 0;
    for (int s = 0; s < certcheck::kRecordStatusCount; ++s) {
      longest = std::max(
          longest, certcheck::status_name(static_cast<RecordStatus>(s)).size());
    }
    for (int s = 0; s <= static_cast<int>(certcheck::ChainStatus::valid); ++s) {
      const auto status = static_cast<certcheck::ChainStatus>(s);
      longest = std::max(
          longest,
          6 + certcheck::status_name(certcheck::record_status(status)).size());
    }
    return longest;
  }();
  return width;
}

// " (127.0.0.1)", or " (127.0.0.1, rsa)" where the address served two
// chains, whose key types tell them apart; empty without an address.
std::string address_text(const CertificateRecord& r) {
  const std::string* address = address_of(r);
  if (address == nullptr) {
    return "";
  }
  std::string text = " (" + printable(*address);
  if (r.two_chains && r.key_type) {
    text += ", " + printable(*r.key_type);
  }
  return text + ")";
}

class TextForm : public Form {
 public:
  TextForm(const Options& options, LineSink& sink)
      : listing_(sink,
                 {[colour = options.colour](const CertificateRecord& r) {
                    return text_line_without_path(r, colour);
                  },
                  text_path},
                 options.quiet, options.sort_by_expiry),
        quiet_(options.quiet),
        window_(options.window_seconds),
        crl_window_(options.crl_window_seconds) {}

  bool take(CertificateRecord&& r) override {
    return listing_.take(std::move(r));
  }

  std::optional<int> finish(const Tally& tally) override {
    return listing_.finish(
        tally, quiet_ ? "" : summary_line(tally, window_, crl_window_));
  }

 private:
  Listing listing_;
  bool quiet_;
  std::int64_t window_;
  std::int64_t crl_window_;
};

}  // namespace

LineWithoutPath text_line_without_path(const CertificateRecord& r,
                                       bool colour) {
  const std::string status(certcheck::status_name(r.status));
  const bool chain = r.scope == certcheck::Scope::chain;
  // The padding stays outside the colour, so columns line up either way.
  std::string line = chain ? "chain " : "";
  line += colour ? colour_of(r.status) + status + "\033[0m" : status;
  // A chain's word comes before its status, in the same column.
  const size_t word = status.size() + (chain ? 6 : 0);
  line += std::string(word < status_width() ? status_width() - word : 0, ' ');
  line += ' ';
  line += right_aligned(r.days_left ? std::to_string(*r.days_left) : "-", 8);
  line += ' ';
  line += left_aligned(r.not_after.value_or("-"), 20);
  line += ' ';
  const size_t path_at = line.size();
  line += address_text(r);
  if (r.item) {
    line += " (" + printable(*r.item) + ")";
  }
  if (r.block) {
    line += ':' + std::to_string(*r.block);
  }
  line += ' ';
  if (chain) {
    line += printable(chain_reason(r));
  } else if (r.scope == certcheck::Scope::crl) {
    line += crl_name(r);
  } else {
    line += printable(r.scope == certcheck::Scope::certificate
                          ? r.subject.value_or("-")
                          : r.error.value_or("-"));
  }
  // What was not checked of a certificate (a keystore's integrity).
  if (r.scope == certcheck::Scope::certificate) {
    for (const std::string& note : r.notes) {
      line += " (" + printable(note) + ")";
    }
  }
  if (r.on_path == false) {
    line += " (not on the path)";
  }
  return {std::move(line), path_at};
}

std::string text_path(const std::string& path) { return printable(path); }

std::string summary_line(const Tally& tally, std::int64_t window_seconds,
                         std::int64_t crl_window_seconds) {
  const size_t certificates = tally.certificate_records();
  std::string line = counted(certificates, "certificate", "certificates");
  if (tally.endpoints == 0) {
    line += " in " + counted(tally.files_read, "file", "files");
  } else {
    // An endpoint is a target, however many addresses and chains it gave.
    line += " from ";
    if (tally.files_read != 0) {
      line += counted(tally.files_read, "file", "files") + " and ";
    }
    line += counted(tally.endpoints, "endpoint", "endpoints");
  }
  const std::string expiring_label = "expiring within " + span(window_seconds);
  // Certificates follow a colon, the files and operands that gave none a
  // semicolon.
  append_counts(line, tally.certificates, ": ", expiring_label);
  if (tally.off_path != 0) {
    line += certificates == tally.off_path ? ": " : ", ";
    line += std::to_string(tally.off_path) + " not on the path";
  }
  if (const size_t chains = tally.chain_records(); chains != 0) {
    line += "; " + counted(chains, "chain", "chains");
    append_counts(line, tally.chains, ": ", expiring_label);
  }
  // CRLs as chains are: "; 1 CRL: 1 expired".
  if (const size_t crls = tally.crl_records(); crls != 0) {
    line += "; " + counted(crls, "CRL", "CRLs");
    append_counts(line, tally.crls, ": ",
                  "expiring within " + span(crl_window_seconds));
  }
  append_counts(line, tally.apart, "; ", expiring_label);
  // What the run left out follows another semicolon.
  const char* separator = "; ";
  for (const auto& [n, what] : {std::pair{tally.excluded, "excluded"},
                                {tally.seen_twice, "seen twice"},
                                {tally.repeated, "repeated"}}) {
    if (n != 0) {
      line += separator + std::to_string(n) + " " + what;
      separator = ", ";
    }
  }
  return line;
}

std::unique_ptr<Form> text_form(const Options& options, LineSink& sink) {
  return std::make_unique<TextForm>(options, sink);
}

}  // namespace report
