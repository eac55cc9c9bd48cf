#include "report/targets.h"

#include <string_view>
#include <unordered_set>

#include "report/utf8.h"
#include "support/file_reader.h"

namespace report {
namespace {

// What a probe of the target reaches and asks for, its protocol, its port
// and its host in any case, and the path after it that names its records,
// so that a target typed twice ("https://Example.test:443" and
// "https://example.test") is probed once.
std::string probe_key(const tls::Target& target) {
  std::string key = std::to_string(static_cast<int>(target.protocol)) + " " +
                    std::to_string(target.port) + " ";
  for (const char ch : target.host) {
    key += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  const size_t host = target.text.find("://");
  const size_t rest = target.text.find_first_of("/?#", host + 3);
  if (rest != std::string::npos) {
    key += " " + target.text.substr(rest);
  }
  return key;
}

// The operands gathered, and the endpoints among them by what they probe.
struct Gathered {
  std::vector<Operand>& operands;
  std::unordered_set<std::string> probed;
  size_t& seen_twice;
};

// Adds the operand, or counts an endpoint already added; false with the
// error when it is a malformed endpoint.
bool add_operand(std::string text, const std::string& where, Gathered& to,
                 std::string& error) {
  Operand operand;
  operand.endpoint = tls::is_endpoint(text);
  if (operand.endpoint) {
    std::string why;
    const std::optional<tls::Target> target = tls::parse_target(text, why);
    if (!target) {
      error = where + "bad target '" + printable(text) + "': " + why;
      return false;
    }
    if (!to.probed.insert(probe_key(*target)).second) {
      ++to.seen_twice;
      return true;
    }
  }
  operand.path = std::move(text);
  to.operands.push_back(std::move(operand));
  return true;
}

// Reads the --targets file, or standard input for "-".
bool read_targets(const std::string& file, std::string& text,
                  std::string& reason) {
  return file == "-" ? support::read_standard_input(text, reason)
                     : support::read_file(file.c_str(), text, reason);
}

std::string_view trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

std::string targets_name(const std::string& targets_file) {
  return targets_file == "-" ? "standard input" : printable(targets_file);
}

bool gather_operands(const std::vector<std::string>& paths,
                     const std::string& targets_file,
                     std::vector<Operand>& operands, size_t& seen_twice,
                     std::string& error) {
  Gathered to{operands, {}, seen_twice};
  for (const std::string& path : paths) {
    if (!add_operand(path, "", to, error)) {
      return false;
    }
  }
  if (targets_file.empty()) {
    return true;
  }
  std::string text;
  std::string reason;
  if (!read_targets(targets_file, text, reason)) {
    error = "--targets " + targets_name(targets_file) + ": " + reason;
    return false;
  }
  std::string_view rest = text;
  for (size_t number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::string where =
        targets_name(targets_file) + ":" + std::to_string(number) + ": ";
    if (!add_operand(std::string(line), where, to, error)) {
      return false;
    }
  }
  operands.shrink_to_fit();
  return true;
}

bool gather_pins(const std::vector<std::string>& values,
                 std::vector<tls::Pin>& pins, std::string& error) {
  for (const std::string& value : values) {
    std::string why;
    std::optional<tls::Pin> pin = tls::parse_pin(value, why);
    if (!pin) {
      error = "--resolve '" + printable(value) + "': " + why;
      return false;
    }
    pins.push_back(std::move(*pin));
  }
  return true;
}

}  // namespace report
