#include "report/targets.h"

#include <string_view>

#include "report/utf8.h"
#include "support/file_reader.h"

namespace report {
namespace {

// Adds the operand; false with the error when it is a malformed endpoint.
bool add_operand(std::string text, const std::string& where,
                 std::vector<Operand>& operands, std::string& error) {
  Operand operand;
  operand.endpoint = tls::is_endpoint(text);
  std::string why;
  if (operand.endpoint && !tls::parse_target(text, why)) {
    error = where + "bad target '" + printable(text) + "': " + why;
    return false;
  }
  operand.path = std::move(text);
  operands.push_back(std::move(operand));
  return true;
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

bool gather_operands(const std::vector<std::string>& paths,
                     const std::string& targets_file,
                     std::vector<Operand>& operands, std::string& error) {
  for (const std::string& path : paths) {
    if (!add_operand(path, "", operands, error)) {
      return false;
    }
  }
  if (targets_file.empty()) {
    return true;
  }
  std::string text;
  std::string reason;
  if (!support::read_file(targets_file.c_str(), text, reason)) {
    error = "--targets " + printable(targets_file) + ": " + reason;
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
        printable(targets_file) + ":" + std::to_string(number) + ": ";
    if (!add_operand(std::string(line), where, operands, error)) {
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
