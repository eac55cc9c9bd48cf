#include "report/entry_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace report {
namespace {

// The names a walk reads, by extension, in any case.
constexpr std::string_view kExtensions[] = {
    "pem",        "crt", "cer",  "cert", "der",   "p7b",
    "p7c",        "p12", "pfx",  "jks",  "jceks", "keystore",
    "truststore", "crl", "yaml", "yml",  "json"};
// Java's own trust store has no extension, nor has a kubeconfig as kubectl
// (~/.kube/config) and kubeadm (/etc/kubernetes/admin.conf) name it.
constexpr std::string_view kWholeNames[] = {"cacerts", "config", "kubeconfig",
                                            "admin.conf"};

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

bool has_certificate_extension(const std::string& name) {
  const std::string ext = extension_of(name);
  return !ext.empty() &&
         std::find(std::begin(kExtensions), std::end(kExtensions), ext) !=
             std::end(kExtensions);
}

// OpenSSL's hashed directories name a certificate HHHHHHHH.N and a CRL
// HHHHHHHH.rN: the subject's (or issuer's) hash in eight hex digits and a
// number that tells apart equal hashes.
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

}  // namespace

bool takes_certificate_name(const std::string& name) {
  return has_certificate_extension(name) || is_hashed_name(name) ||
         std::find(std::begin(kWholeNames), std::end(kWholeNames), name) !=
             std::end(kWholeNames);
}

bool takes_manifest_name(const std::string& name) {
  const std::string ext = extension_of(name);
  return ext == "yaml" || ext == "yml" || ext == "json" || name == "config" ||
         name == "kubeconfig" || name == "admin.conf";
}

std::string no_matching_file() {
  std::string text = "no";
  for (size_t i = 0; i < std::size(kExtensions); ++i) {
    text += i == 0 ? " ." : ", .";
    text += kExtensions[i];
  }
  for (const std::string_view name : kWholeNames) {
    text += ", " + std::string(name);
  }
  return text + ", HHHHHHHH.N or HHHHHHHH.rN file";
}

}  // namespace report
