// The YAML reader and the Kubernetes values over it, on bytes that name a
// Secret or a kubeconfig more often than chance would have it: the parse
// must end inside its bounds, with no exception out of it, and the file
// reader must make the records of whatever values it finds. Files a
// kubeconfig names are answered from the bytes themselves, never opened.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "certcheck/file_records.h"
#include "certcheck/kubernetes_reader.h"
#include "certcheck/yaml_tree.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kubernetes: %s\n", what);
  std::abort();
}

// Every node of a document is visited, through every alias: the bound on
// the nodes aliases reach keeps this walk as small as the stream.
// Its depth is the parser's bound and what aliases add, no more.
size_t visit(const certcheck::YamlDocument& doc, const certcheck::YamlNode& n) {
  size_t count = 1;
  if (n.kind == certcheck::YamlKind::sequence ||
      n.kind == certcheck::YamlKind::map) {
    for (size_t i = 0; i < n.size; ++i) {
      count += visit(doc, doc.child(n, i));
    }
  }
  return count;
}

void parse(std::string_view text) {
  std::string fault;
  const bool read = certcheck::for_each_yaml_document(
      text,
      [](const certcheck::YamlDocument& doc) {
        if (visit(doc, doc.root()) >
            doc.nodes.size() + certcheck::kYamlAliasLimit) {
          fail("a walk past the alias bound");
        }
      },
      fault);
  if (read != fault.empty()) {
    fail("a fault without a reason, or a reason without a fault");
  }
}

void read(std::string_view bytes) {
  const auto path = std::make_shared<const std::string>("fuzz");
  // A fixed moment, so a crash reproduces whatever the day.
  const certcheck::JudgingTime at =
      certcheck::judging_time(std::time_t{1798761600}, std::time_t{30} * 86400);
  const std::string own(bytes);
  const certcheck::ReadNamedFile named =
      [&](const std::string& name, std::string& out, std::string& reason) {
        if (name.size() % 2 == 0) {
          reason = "cannot open";
          return false;
        }
        out = own;
        return true;
      };
  size_t seen = 0;
  const certcheck::FileRecords result = certcheck::for_each_file_record(
      path, bytes, at, {},
      [&](certcheck::CertificateRecord&&) {
        ++seen;
        return true;
      },
      nullptr, nullptr, named);
  if (result.records != seen) {
    fail("the count of records is not the records sent");
  }
  if (result.manifests && seen != 0) {
    fail("a manifest without a certificate that gave records");
  }
}

}  // namespace

// libFuzzer's entry point, which no header declares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte may put a kind in front, so that the reader's paths
  // past the parse are reached.
  std::string input;
  if (!bytes.empty() && bytes[0] == 'S') {
    input = "kind: Secret\n" + std::string(bytes.substr(1));
  } else if (!bytes.empty() && bytes[0] == 'C') {
    input = "kind: Config\n" + std::string(bytes.substr(1));
  } else {
    input = std::string(bytes);
  }
  parse(input);
  read(input);
  ERR_clear_error();
  return 0;
}
