// The YAML reader and the Kubernetes values over it, on bytes that name a
// Secret or a kubeconfig more often than chance would have it: the parse
// must end inside its bounds, with no exception out of it, and the file
// reader must make the records of whatever values it finds, and none of
// them when it reads the bytes as a certificate file. Files a kubeconfig
// names are answered from the bytes themselves, never opened.
#include <openssl/err.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/chain_file.h"
#include "certcheck/file_records.h"
#include "certcheck/kubernetes_reader.h"
#include "certcheck/yaml_shortcut.h"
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

// The documents of one read, as outlines, and whether it reached the end.
struct Read {
  bool read = false;
  std::vector<std::string> documents;
};

Read parse(std::string_view text, size_t minimum) {
  Read r;
  std::string fault;
  r.read = certcheck::for_each_yaml_document(
      text,
      [&](const certcheck::YamlDocument& doc) {
        if (visit(doc, doc.root()) >
            doc.nodes.size() + certcheck::kYamlAliasLimit) {
          fail("a walk past the alias bound");
        }
        r.documents.push_back(certcheck::yaml_outline(doc));
      },
      fault, minimum);
  if (r.read != fault.empty()) {
    fail("a fault without a reason, or a reason without a fault");
  }
  return r;
}

// The base64 shortcut must give the documents the text gives. Runs as
// short as the fuzzer makes them are set aside, as the long runs of real
// texts are; the shortest reach keys, which are read again without it.
void parse(std::string_view text) {
  const Read without = parse(text, 0);
  for (const size_t minimum : {size_t{5}, size_t{12}}) {
    const Read with = parse(text, minimum);
    if (with.read != without.read || with.documents != without.documents) {
      fail("the base64 shortcut read the text differently");
    }
    const certcheck::Base64Shortcut cut =
        certcheck::set_aside_base64(text, minimum);
    std::string restored;
    cut.restore(cut.text, restored);
    if (cut.active() && restored != text) {
      fail("the runs put back are not the text");
    }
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
  // Read as a walk reads a file by a certificate's name, the same bytes are
  // never a manifest: no record carries an item.
  const certcheck::FileRecords as_file = certcheck::for_each_file_record(
      path, bytes, at, {},
      [&](certcheck::CertificateRecord&& r) {
        if (r.item) {
          fail("a certificate file read as a manifest");
        }
        return true;
      },
      nullptr, nullptr, named, certcheck::ReadAs::certificate_file);
  if (as_file.manifests) {
    fail("a certificate file read as a manifest");
  }
  // Judged as chains, the values give the same records, and a Secret's
  // chain marks only its own tls.crt.
  const certcheck::JudgeChain judge = [](const certcheck::ChainRequest& r) {
    return certcheck::judge_chain(r);
  };
  size_t judged = 0;
  (void)certcheck::for_each_chain_record(
      path, bytes, at, {}, {&judge, std::nullopt, nullptr},
      [&](certcheck::CertificateRecord&& r) {
        if (r.scope != certcheck::Scope::chain) {
          ++judged;
        }
        if (r.on_path && r.item &&
            r.item->substr(r.item->size() -
                           std::min<size_t>(8, r.item->size())) != ":tls.crt") {
          fail("a certificate marked on or off a path that it was not sent in");
        }
        return true;
      },
      named);
  if (judged != seen) {
    fail("the records of a chain's judgement are not the file's");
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
