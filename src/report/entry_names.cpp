#include "report/entry_names.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace report {
namespace {

// The names a walk reads as certificate files, by extension, in any case.
constexpr std::string_view kExtensions[] = {
    "pem", "crt", "cer", "cert",  "der",      "p7b",        "p7c",
    "p12", "pfx", "jks", "jceks", "keystore", "truststore", "crl"};
// The names a walk reads as manifests, by extension, in any case.
constexpr std::string_view kManifestExtensions[] = {"yaml", "yml", "json",
                                                    "kubeconfig"};
// A kubeconfig as kubectl (~/.kube/config) and kubeadm (/etc/kubernetes)
// name it.
constexpr std::string_view kManifestNames[] = {"config",
                                               "kubeconfig",
                                               "admin.conf",
                                               "super-admin.conf",
                                               "controller-manager.conf",
                                               "scheduler.conf",
                                               "kubelet.conf"};
// Java's own trust store has no extension.
constexpr std::string_view kStoreName = "cacerts";

// The extension in lower case, or empty when the name has none.
std::string extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    return {};
  }
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return ext;
}

template <size_t N>
bool is_one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

std::string_view trim_left(std::string_view s) {
  const size_t start = s.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

// The line begins with the key, at the top level of YAML, bare or quoted,
// then a colon. Returns what follows the colon, or nothing.
std::optional<std::string_view> value_of(std::string_view line,
                                         std::string_view key) {
  std::string_view rest;
  if (line.substr(0, key.size()) == key) {
    rest = line.substr(key.size());
  } else if (!line.empty() && (line[0] == '"' || line[0] == '\'') &&
             line.substr(1, key.size()) == key &&
             line.substr(1 + key.size(), 1) == line.substr(0, 1)) {
    rest = line.substr(key.size() + 2);
  } else {
    return std::nullopt;
  }
  rest = trim_left(rest);
  if (rest.empty() || rest[0] != ':') {
    return std::nullopt;
  }
  return trim_left(rest.substr(1));
}

// In JSON, where lines say nothing of depth, the quoted key anywhere, then
// a colon: calls found with what follows the colon until it returns true.
template <typename Found>
bool json_key(std::string_view text, std::string_view key, Found found) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  for (size_t at = text.find(quoted); at != std::string_view::npos;
       at = text.find(quoted, at + 1)) {
    const std::string_view rest = trim_left(text.substr(at + quoted.size()));
    if (!rest.empty() && rest[0] == ':' && found(trim_left(rest.substr(1)))) {
      return true;
    }
  }
  return false;
}

// The value is Config, bare or quoted, and nothing but a comma, a brace, a
// comment or blanks follows it.
bool is_config(std::string_view value) {
  if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
    const char quote = value[0];
    if (value.substr(1, 7) != "Config" + std::string(1, quote)) {
      return false;
    }
    value.remove_prefix(8);
  } else if (value.substr(0, 6) == "Config") {
    value.remove_prefix(6);
  } else {
    return false;
  }
  value = trim_left(value);
  return value.empty() || value[0] == ',' || value[0] == '}' || value[0] == '#';
}

}  // namespace

bool is_hashed_name(const std::string& name) {
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  };
  if (name.size() < 10 || name[8] != '.' ||
      !std::all_of(name.begin(), name.begin() + 8, hex)) {
    return false;
  }
  const size_t digits = name[9] == 'r' ? 10 : 9;
  return name.size() > digits &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(digits),
                     name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

WalkName walk_name(const std::string& name) {
  const std::string ext = extension_of(name);
  if (is_one_of(name, kManifestNames) ||
      (!ext.empty() && is_one_of(ext, kManifestExtensions))) {
    return WalkName::manifests;
  }
  if ((!ext.empty() && is_one_of(ext, kExtensions)) || is_hashed_name(name)) {
    return WalkName::certificates;
  }
  if (name == kStoreName) {
    return WalkName::store_if_it_shows;
  }
  return ext == "conf" ? WalkName::kubeconfig_if_it_shows : WalkName::skipped;
}

bool looks_like_kubeconfig(std::string_view start) {
  if (start.substr(0, 3) == "\xEF\xBB\xBF") {
    start.remove_prefix(3);
  }
  const std::string_view text = trim_left(start);
  if (!text.empty() && text[0] == '{') {
    return json_key(text, "kind", is_config) &&
           json_key(text, "clusters", [](std::string_view) { return true; });
  }
  bool kind = false;
  bool clusters = false;
  while (!start.empty() && !(kind && clusters)) {
    const size_t end = std::min(start.find('\n'), start.size());
    std::string_view line = start.substr(0, end);
    start.remove_prefix(std::min(end + 1, start.size()));
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (const std::optional<std::string_view> v = value_of(line, "kind")) {
      kind = kind || is_config(*v);
    }
    clusters = clusters || value_of(line, "clusters").has_value();
  }
  return kind && clusters;
}

bool looks_like_certificate_store(std::string_view start) {
  const std::string_view magic = start.substr(0, 4);
  return magic == "\xFE\xED\xFE\xED" || magic == "\xCE\xCE\xCE\xCE" ||
         (!start.empty() && start[0] == '\x30') ||
         start.find("-----BEGIN ") != std::string_view::npos;
}

std::string no_matching_file() {
  std::string text = "no";
  for (size_t i = 0; i < std::size(kExtensions); ++i) {
    text += i == 0 ? " ." : ", .";
    text += kExtensions[i];
  }
  for (const std::string_view ext : kManifestExtensions) {
    text += ", ." + std::string(ext);
  }
  // kubeadm's names are all kubeconfig .conf files.
  return text + ", cacerts, config, kubeconfig, kubeconfig .conf, " +
         "HHHHHHHH.N or HHHHHHHH.rN file";
}

}  // namespace report
