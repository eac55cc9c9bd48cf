// Kubernetes Secrets, ConfigMaps and kubeconfig files, read through the
// file reader as the report reads them, and the bounds of the YAML parser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "certcheck/base64.h"
#include "certcheck/file_records.h"
#include "support/keystore_writer.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using certcheck::Format;
using certcheck::RecordStatus;
using certcheck::Scope;
using namespace test_pki;

std::string base64(const std::string& bytes) { return to_base64(bytes); }

// A text indented for a YAML block scalar.
std::string indented(const std::string& text, const std::string& by) {
  // Only lines that end in a newline are copied, each keeping its newline, so a last line without
  // one is dropped: "a\nb" indented by "  " gives "  a\n".
  std::string out;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    out += by + text.substr(from, nl + 1 - from);
  }
  return out;
}

// What one read gives: the records in the order the reader handed them over, the reader's summary
// of the file, and each name looked up through the named-file callback, in order, including names
// that failed.
struct Got {
  std::vector<CertificateRecord> records;
  certcheck::FileRecords result;
  std::vector<std::string> asked;  // the names read_named was given
};

// Runs the file reader over the text as a file called "k". Files named from inside the text are
// served from the map; with the default empty map, every such lookup fails.
Got read_text(const std::string& text, const std::map<std::string, std::string>& files = {}) {
  Got got;
  const auto path = std::make_shared<const std::string>("k");
  const certcheck::JudgingTime at = certcheck::judging_time(std::time(nullptr), 30 * kDay);
  // Records every name before looking it up, so a test can check which files were asked for and in
  // what order. A name missing from the map returns false with a fixed reason, which the reader
  // shows after the name.
  const certcheck::ReadNamedFile named = [&](const std::string& name, std::string& bytes,
                                             std::string& reason) {
    got.asked.push_back(name);
    const auto it = files.find(name);
    if (it == files.end()) {
      reason = "cannot open: No such file or directory";
      return false;
    }
    bytes = it->second;
    return true;
  };
  got.result = certcheck::for_each_file_record(path, text, at, {},
                                               [&](CertificateRecord&& r) {
                                                 got.records.push_back(std::move(r));
                                                 return true;
                                               },
                                               nullptr, nullptr, named);
  // The count in the summary must match the records actually delivered, whatever the row expects.
  EXPECT_EQ(got.result.records, got.records.size());
  return got;
}

// What a row compares of a record.
struct Want {
  // Absent fields in a record are compared as "-": item holds "-" when the record names no item.
  // Format defaults to PEM, and rows for values that fail set it to nullopt.
  RecordStatus status;
  std::string item;
  std::optional<size_t> line;
  std::string subject_or_error;
  std::optional<Format> format = Format::pem;
};

// One key serves as both certificates' key and as the signing key, so the leaf is signed by ca.
// Both are made once per suite and freed in TearDownTestSuite, the leaf before the CA it refers
// to.
class KubernetesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = make_key().release();
    ca_ = make_cert({.subject = "ca", .key = key_, .is_ca = true, .not_after = 400 * kDay}).release();
    leaf_ = make_cert({.subject = "web", .issuer = ca_, .key = key_, .issuer_key = key_,
                       .not_after = 90 * kDay})
                .release();
  }
  static void TearDownTestSuite() {
    X509_free(leaf_);
    X509_free(ca_);
    EVP_PKEY_free(key_);
  }
  static std::string leaf_pem() { return to_pem(leaf_); }
  static std::string ca_pem() { return to_pem(ca_); }
  static std::string key_pem() { return key_to_pem(key_); }

  // Blocks are numbered from 1 in delivery order across all records, failed ones included. For a
  // certificate the subject is compared, and for any other scope the error.
  static void expect(const Got& got, const std::vector<Want>& want) {
    ASSERT_EQ(got.records.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      const CertificateRecord& r = got.records[i];
      EXPECT_EQ(r.status, want[i].status);
      EXPECT_EQ(r.item.value_or("-"), want[i].item);
      EXPECT_EQ(r.line, want[i].line);
      EXPECT_EQ(r.block, i + 1);
      EXPECT_EQ(r.format, want[i].format);
      EXPECT_EQ(r.scope == Scope::certificate ? r.subject.value_or("-") : r.error.value_or("-"),
                want[i].subject_or_error);
    }
  }

  static inline EVP_PKEY* key_ = nullptr;
  static inline X509* ca_ = nullptr;
  static inline X509* leaf_ = nullptr;
};

TEST_F(KubernetesTest, ValuesThatHoldCertificatesAreRecordsWithTheirItems) {
  const std::string tls_secret =
      "apiVersion: v1\n"
      "kind: Secret\n"
      "metadata:\n"
      "  name: web-tls\n"
      "  namespace: prod\n"
      "type: kubernetes.io/tls\n"
      "data:\n"
      "  tls.crt: " + base64(leaf_pem()) + "\n"
      "  tls.key: " + base64(key_pem()) + "\n"
      "  ca.crt: " + base64(ca_pem()) + "\n";
  // Of the two data values only ca.crt holds a certificate, so the token yields no record rather
  // than a fault.
  const std::string listed_secret =
      "- apiVersion: v1\n"
      "  kind: Secret\n"
      "  metadata: {name: a, namespace: ns}\n"
      "  data:\n"
      "    token: " + base64("a token, not a certificate") + "\n"
      "    ca.crt: " + base64(ca_pem()) + "\n";
  // Items take the form kubeconfig/cluster/NAME or kubeconfig/user/NAME. client-key-data holds
  // only a key and gives no record.
  const std::string kubeconfig_data =
      "apiVersion: v1\n"
      "kind: Config\n"
      "clusters:\n"
      "- name: prod\n"
      "  cluster:\n"
      "    server: https://127.0.0.1:6443\n"
      "    certificate-authority-data: " + base64(ca_pem()) + "\n"
      "users:\n"
      "- name: admin\n"
      "  user:\n"
      "    client-certificate-data: " + base64(leaf_pem()) + "\n"
      "    client-key-data: " + base64(key_pem()) + "\n";
  // cert-manager's keystores, read by content as files of them are.
  const std::string keystores =
      "kind: Secret\nmetadata: {name: ks, namespace: certs}\ndata:\n"
      "  keystore.jks: " +
      base64(to_keystore({{.alias = "ca", .certificates = {to_der(ca_)}},
                          {.alias = "web", .certificates = {to_der(leaf_)}}})) +
      "\n  truststore.p12: " +
      base64(to_pkcs12(nullptr, ca_, {}, {.password = nullptr})) +
      "\n  keystore.p12: " +
      base64(to_pkcs12(key_, leaf_, {ca_}, {.password = "changeit"})) +
      "\n  truststore.jks: " + base64(to_keystore({}).substr(0, 10)) + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Want> want;
  };
  const Case kCases[] = {
      {"keystores_in_a_secret",
       keystores,
       {{RecordStatus::valid, "Secret/certs/ks:keystore.jks/ca", 4, "CN=ca",
         Format::jks},
        {RecordStatus::valid, "Secret/certs/ks:keystore.jks/web", 4, "CN=web",
         Format::jks},
        {RecordStatus::valid, "Secret/certs/ks:truststore.p12/zcu", 5, "CN=ca",
         Format::pkcs12},
        {RecordStatus::locked, "Secret/certs/ks:keystore.p12", 6,
         "needs a password", std::nullopt},
        {RecordStatus::unparsable, "Secret/certs/ks:truststore.jks", 7,
         "cut off: 10 bytes, too few for a keystore", std::nullopt}}},
      {"secret_with_tls_crt_and_ca_crt_not_its_key",
       tls_secret,
       {{RecordStatus::valid, "Secret/prod/web-tls:tls.crt", 8, "CN=web"},
        {RecordStatus::valid, "Secret/prod/web-tls:ca.crt", 10, "CN=ca"}}},
      {"string_data_pem_in_the_default_namespace",
       "kind: Secret\nmetadata:\n  name: plain\nstringData:\n  bundle.pem: "
       "|\n" +
           indented(leaf_pem() + ca_pem(), "    "),
       {{RecordStatus::valid, "Secret/default/plain:bundle.pem", 5, "CN=web"},
        {RecordStatus::valid, "Secret/default/plain:bundle.pem", 5, "CN=ca"}}},
      {"list_of_secrets_as_kubectl_prints_it",
       "apiVersion: v1\nkind: List\nitems:\n" + listed_secret +
           "- kind: Secret\n  metadata: {name: b}\n  data: {tls.crt: " +
           base64(leaf_pem()) + "}\nmetadata: {resourceVersion: \"\"}\n",
       {{RecordStatus::valid, "Secret/ns/a:ca.crt", 9, "CN=ca"},
        {RecordStatus::valid, "Secret/default/b:tls.crt", 12, "CN=web"}}},
      {"documents_of_one_stream_and_a_der_value",
       "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\n---\n"
       "kind: Secret\nmetadata: {name: der}\ndata:\n  ca.der: " +
           base64(to_der(ca_)) + "\n",
       {{RecordStatus::valid, "Secret/default/der:ca.der", 8, "CN=ca",
         Format::der}}},
      {"kubeconfig_data_fields",
       kubeconfig_data,
       {{RecordStatus::valid, "kubeconfig/cluster/prod", 7, "CN=ca"},
        {RecordStatus::valid, "kubeconfig/user/admin", 11, "CN=web"}}},
      {"json_secret",
       R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"j","namespace":"n"},)"
       R"("data":{"tls.crt":")" +
           base64(leaf_pem()) + "\"}}\n",
       {{RecordStatus::valid, "Secret/n/j:tls.crt", 1, "CN=web"}}},
      {"config_map_ca_bundle",
       "kind: ConfigMap\nmetadata:\n  name: kube-root-ca.crt\n  namespace: "
       "kube-system\ndata:\n"
       "  ca.crt: |\n" +
           indented(ca_pem(), "    "),
       {{RecordStatus::valid, "ConfigMap/kube-system/kube-root-ca.crt:ca.crt",
         6, "CN=ca"}}},
      // An alias within the bound is read where it stands, each time.
      {"aliased_secret_is_read_twice",
       "kind: List\nitems:\n- &s {kind: Secret, metadata: {name: a}, data: "
       "{c: " +
           base64(ca_pem()) + "}}\n- *s\n",
       {{RecordStatus::valid, "Secret/default/a:c", 3, "CN=ca"},
        {RecordStatus::valid, "Secret/default/a:c", 3, "CN=ca"}}},
      {"value_that_is_not_base64",
       "kind: Secret\nmetadata: {name: odd}\ndata:\n  tls.crt: '-----BEGIN "
       "CERTIFICATE-----'\n",
       {{RecordStatus::unparsable, "Secret/default/odd:tls.crt", 4,
         "not base64", std::nullopt}}},
      {"damaged_pem_in_a_value",
       "kind: Secret\nmetadata: {name: bad}\ndata:\n  tls.crt: " +
           base64(damage(leaf_pem())) + "\n",
       {{RecordStatus::unparsable, "Secret/default/bad:tls.crt", 4,
         "does not parse"}}},
      // A PEM bundle that happens to name a kind is read as text.
      {"pem_bundle_with_a_comment_is_unchanged",
       "# users: kind of Secret\n" + leaf_pem(),
       {{RecordStatus::valid, "-", 2, "CN=web"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_text(c.text);
    expect(got, c.want);
    // Every row here yields records, and manifests stays false for all of them.
    // TextWithoutCertificates shows it set for Kubernetes objects that give none.
    EXPECT_FALSE(got.result.manifests);
  }
}

// Paths are passed to the callback as written, relative or absolute. A file holding two
// certificates gives two records sharing the entry's item and line. A file without a certificate
// is unparsable, a file that cannot be opened is unreadable, and both reasons start with the path.
TEST_F(KubernetesTest, KubeconfigFilesAreReadThroughTheFrontEnd) {
  const std::string text =
      "apiVersion: v1\nkind: Config\nclusters:\n"
      "- name: prod\n  cluster:\n    certificate-authority: pki/ca.crt\n"
      "- name: empty\n  cluster:\n    certificate-authority: notes.txt\n"
      "users:\n- name: admin\n  user:\n    client-certificate: /nowhere/admin.crt\n";
  const Got got = read_text(text, {{"pki/ca.crt", ca_pem() + leaf_pem()}, {"notes.txt", "hello\n"}});
  EXPECT_EQ(got.asked, (std::vector<std::string>{"pki/ca.crt", "notes.txt", "/nowhere/admin.crt"}));
  expect(got, {{RecordStatus::valid, "kubeconfig/cluster/prod", 6, "CN=ca"},
               {RecordStatus::valid, "kubeconfig/cluster/prod", 6, "CN=web"},
               {RecordStatus::unparsable, "kubeconfig/cluster/empty", 9, "notes.txt: no certificate",
                std::nullopt},
               {RecordStatus::unreadable, "kubeconfig/user/admin", 13,
                "/nowhere/admin.crt: cannot open: No such file or directory", std::nullopt}});
}

// Manifests without a certificate give nothing and say so, so that a walk
// can pass them over; other text is what it always was.
TEST_F(KubernetesTest, TextWithoutCertificates) {
  // manifests true pairs with kNone, and false with the reader's ordinary text message for a file
  // without a certificate block.
  struct Case {
    const char* name;
    std::string text;
    bool manifests;
    std::string no_certificate;
  };
  const std::string kNone = "no Secret or kubeconfig with a certificate";
  const Case kCases[] = {
      {"secret_of_tokens",
       "kind: Secret\nmetadata: {name: t}\ndata: {token: " + base64("x") +
           "}\n",
       true, kNone},
      // YAML or JSON without a Kubernetes object is text like any other.
      {"deployment", "apiVersion: apps/v1\nkind: Deployment\nspec:\n  replicas: 2\n", false,
       "no certificate block"},
      {"package_json", "{\"name\": \"web\", \"version\": \"1.0.0\"}\n", false, "no certificate block"},
      {"kubeconfig_without_raw", "kind: Config\nclusters:\n- name: c\n  cluster:\n"
       "    certificate-authority-data: DATA+OMITTED\n", true, kNone},
      // What holds no certificate is never parsed: a large data file costs
      // its reading, and a broken one is no fault.
      {"secret_without_a_certificate_that_would_not_parse",
       "kind: Secret\ndata: {token: " + base64("x") + "\n", true, kNone},
      {"json_data_that_names_a_list",
       "{\"kind\": \"List\", \"zones\": [\"MI|MIT\", 1, 2]}\n", true, kNone},
      {"plain_text", "read me\n", false, "no certificate block"},
      {"broken_text_that_names_no_kind", "a: b: c\n", false,
       "no certificate block"},
      {"keys_alone", key_pem(), false, "no certificate block"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_text(c.text);
    EXPECT_TRUE(got.records.empty());
    EXPECT_EQ(got.result.manifests, c.manifests);
    EXPECT_EQ(got.result.no_certificate, c.no_certificate);
  }
}

// A stream that fails is one record for the file, and none of its values.
TEST_F(KubernetesTest, StreamsThatDoNotParseOrPassABound) {
  // l0 holds ten scalars, and each of l1 to l8 repeats the level below ten times, so l8 expands to
  // 10 × 10^8 = 10^9 nodes. The Secret before it holds a valid CA, yet the file still gives a
  // single fault record.
  const std::string ca = base64(ca_pem());
  std::string laughs = "kind: Secret\nmetadata: {name: lol}\ndata: {c: " + ca + "}\nl0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    const std::string prev = "*l" + std::to_string(i - 1);
    laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev;
    for (int j = 1; j < 10; ++j) {
      laughs += ", " + prev;
    }
    laughs += "]\n";
  }
  // Each level defined inside the one that repeats it: the anchors come
  // after the collections that hold them.
  std::string nested = "x";
  for (int i = 0; i < 12; ++i) {
    const std::string a = "n" + std::to_string(i);
    nested = "[&" + a + " " + nested + ", *" + a + ", *" + a + "]";
  }
  nested = "kind: Secret\ndata: {c: " + ca + "}\nbomb: " + nested + "\n";
  // The scalar alone is "MII" plus 16 MiB plus 16 bytes, past the 16 MiB bound before any other
  // line is counted.
  const std::string big_scalar = "kind: Secret\ndata:\n  c: MII" +
                                 std::string((16 << 20) + 16, 'A') + "\n";
  // Short annotation lines are added until the text passes 16 MiB. Keys are named by the current
  // text size, so no two repeat.
  std::string many_lines =
      "kind: Secret\ndata: {c: " + ca + "}\nmetadata:\n  annotations:\n";
  while (many_lines.size() <= (16u << 20)) {
    many_lines += "    k" + std::to_string(many_lines.size()) + ": v\n";
  }
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case kCases[] = {
      {"unclosed_flow_sequence",
       "kind: Secret\ndata:\n  tls.crt: [" + ca + "\n",
       "YAML does not parse at line 4, column 1: end of sequence flow not "
       "found"},
      {"tab_indentation", "kind: Secret\ndata:\n\ttls.crt: " + ca + "\n",
       "YAML does not parse at line 3, column 9: illegal map value"},
      // yaml-cpp 0.7 gives null after null here, reading no further.
      {"comma_after_a_flow_map",
       "{\"kind\":\"Secret\"},\"data\":{\"c\":\"" + ca + "\"}}\n",
       "YAML does not parse at line 1, column 18: the parser reads no further"},
      {"billion_laughs", laughs, "YAML aliases reach more than 1,000 nodes"},
      {"nested_laughs", nested, "YAML aliases reach more than 1,000 nodes"},
      {"alias_inside_its_own_anchor",
       "kind: Secret\ndata: &d {c: *d, ca.crt: " + ca + "}\n",
       "YAML alias inside its own anchor at line 2"},
      {"scalar_of_more_than_16_mib", big_scalar,
       "YAML document larger than 16 MiB"},
      {"document_of_more_than_16_mib", many_lines,
       "YAML document larger than 16 MiB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Got got = read_text(c.text);
    // A stream that fails or passes a bound yields exactly one file-scope record, even where it
    // also holds a readable certificate.
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].scope, Scope::file);
    EXPECT_EQ(got.records[0].status, RecordStatus::unparsable);
    EXPECT_EQ(got.records[0].error.value_or("-"), c.error);
    // A deadline against a blow-up, far above what the parse takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  }
}

// Newlines and spaces between groups are skipped, and missing padding is accepted. A single
// character, three padding signs, padding followed by more data, and any character outside the
// alphabet are all refused. Refusing "-----BEGIN" is what makes PEM text in data report "not
// base64".
TEST(Base64Test, DecodesWhatKubernetesWritesAndRefusesTheRest) {
  const std::pair<const char*, std::optional<std::string>> kCases[] = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"QUJD\n  RA==\n", std::string("ABCD")},
      {"QUJDRA", std::string("ABCD")},  // padding left out
      {"Q", std::nullopt},
      {"Q===", std::nullopt},
      {"QQ==QQ==", std::nullopt},
      {"QU*D", std::nullopt},
      {"-----BEGIN", std::nullopt},
  };
  for (const auto& [text, want] : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(certcheck::decode_base64(text), want);
  }
}

}  // namespace
