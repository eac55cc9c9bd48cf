#include "report/json_writer.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "certcheck/hex.h"
#include "report/endpoint_record.h"

namespace report {
namespace {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// ordered_json's object is nlohmann's ordered_map, a std::vector of
// key-value pairs. Appending through that base skips the map's search for an
// existing key; the assertion fails the build if an upgrade changes the base.
using Object = nlohmann::ordered_json::object_t;
using ObjectBase = std::vector<Object::value_type, Object::allocator_type>;
static_assert(std::is_base_of_v<ObjectBase, Object>,
              "ordered_json's object is no longer a std::vector of pairs");

// The C1 controls, which a terminal may act on, as \u escapes. The dump is
// valid UTF-8, where C2 followed by 80 to 9F is always one of them.
std::string with_c1_escaped(std::string text) {
  for (size_t at = text.find('\xC2'); at != std::string::npos;
       at = text.find('\xC2', at + 1)) {
    const auto next =
        at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0u;
    if (next >= 0x80 && next <= 0x9F) {
      std::string escape = "\\u00";
      certcheck::append_hex(escape, text.substr(at + 1, 1),
                            certcheck::HexCase::lower);
      text.replace(at, 2, escape);
    }
  }
  return text;
}

std::string dumped(const nlohmann::ordered_json& j) {
  // Replacement characters rather than an exception for bytes in a path or
  // name that are not UTF-8.
  return with_c1_escaped(
      j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The summary line, only when something was left out, so that the output of
// a run that left out nothing stays one object per record.
std::string summary(const Tally& tally) {
  const size_t certificates = tally.certificate_records();
  nlohmann::ordered_json counts = nlohmann::ordered_json::object();
  counts["certificates"] = certificates;
  // Only when there are some, so that a run without CRLs says what it did.
  if (const size_t crls = tally.crl_records(); crls != 0) {
    counts["crls"] = crls;
  }
  counts["files_read"] = tally.files_read;
  counts["excluded"] = tally.excluded;
  counts["seen_twice"] = tally.seen_twice;
  counts["repeated"] = tally.repeated;
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["summary"] = std::move(counts);
  return dumped(line);
}

class JsonForm : public Form {
 public:
  JsonForm(const Options& options, LineSink& sink)
      : listing_(sink, {json_line_without_path, json_path}, options.quiet,
                 options.sort_by_expiry),
        quiet_(options.quiet) {}

  bool take(certcheck::CertificateRecord&& r) override {
    return listing_.take(std::move(r));
  }

  std::optional<int> finish(const Tally& tally) override {
    return listing_.finish(
        tally, !quiet_ && tally.left_out() ? summary(tally) : std::string());
  }

 private:
  Listing listing_;
  bool quiet_;
};

}  // namespace

LineWithoutPath json_line_without_path(const certcheck::CertificateRecord& r) {
  // Every key of a record, in the order they are written: each key after
  // every key older than it, so that a reader of columns by position keeps
  // working when one is added.
  std::pair<const char*, nlohmann::ordered_json> fields[] = {
      {"path", ""},
      {"block", or_null(r.block)},
      {"line", or_null(r.line)},
      {"status", certcheck::status_name(r.status)},
      {"days_left", or_null(r.days_left)},
      {"not_before", or_null(r.not_before)},
      {"not_after", or_null(r.not_after)},
      {"subject", or_null(r.subject)},
      {"issuer", or_null(r.issuer)},
      {"serial", or_null(r.serial)},
      {"sha256", or_null(r.sha256)},
      {"self_signed", or_null(r.self_signed)},
      {"ca", or_null(r.ca)},
      {"error", or_null(r.error)},
      {"format", r.format
                     ? nlohmann::ordered_json(certcheck::format_name(*r.format))
                     : nlohmann::ordered_json()},
      // An endpoint's alone, after the keys files have always had.
      {"address", address_of(r) ? nlohmann::ordered_json(*address_of(r))
                                : nlohmann::ordered_json()},
      {"key_type", or_null(r.key_type)},
      {"tls_version", or_null(r.tls_version)},
      // What the record is about, and of a judged chain its path, the
      // certificate that limits it and what does not fail.
      {"scope", certcheck::scope_name(r.scope)},
      {"on_path", or_null(r.on_path)},
      {"limited_by", or_null(r.limited_by)},
      // A certificate has notes only when something was not checked (a
      // keystore's integrity), and null otherwise.
      {"notes", r.scope == certcheck::Scope::chain ||
                        r.scope == certcheck::Scope::crl || !r.notes.empty()
                    ? nlohmann::ordered_json(r.notes)
                    : nlohmann::ordered_json()},
      // Where inside the file the value was (a Secret's key, a keystore
      // entry's alias).
      {"item", or_null(r.item)},
      {"dns_names", or_null(r.dns_names)},
      {"ip_addresses", or_null(r.ip_addresses)},
  };
  constexpr size_t kKeyCount = std::size(fields);
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  ObjectBase& object = j.get_ref<Object&>();
  object.reserve(kKeyCount);
  // The keys are distinct, so each is appended without a search.
  for (auto& [key, value] : fields) {
    object.emplace_back(key, std::move(value));
  }
  // The path's value comes first, between the quotes of {"path":"".
  return {dumped(j), std::string_view(R"({"path":")").size()};
}

std::string json_path(const std::string& path) {
  std::string quoted = dumped(path);
  return quoted.substr(1, quoted.size() - 2);
}

std::unique_ptr<Form> json_form(const Options& options, LineSink& sink) {
  return std::make_unique<JsonForm>(options, sink);
}

}  // namespace report
