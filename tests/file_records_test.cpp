#include "certcheck/file_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "certcheck/pkcs12_reader.h"
#include "support/record_fields.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using certcheck::Format;
using certcheck::RecordStatus;
using namespace test_pki;

struct Got {
  std::vector<CertificateRecord> records;
  certcheck::FileRecords result;
};

Got read_bytes(const std::string& bytes, const char* password = nullptr,
               long max_iterations = certcheck::kMaxPkcs12Iterations,
               certcheck::ReadAs read_as = certcheck::ReadAs::content) {
  Got got;
  const auto path = std::make_shared<const std::string>("f");
  const certcheck::JudgingTime at = certcheck::judging_time(std::time(nullptr), 30 * kDay);
  certcheck::Pkcs12Access access;
  access.max_iterations = max_iterations;
  if (password != nullptr) {
    access.password = password;
    access.password_size = static_cast<int>(std::strlen(password));
  }
  got.result = certcheck::for_each_file_record(
      path, bytes, at, access,
      [&](CertificateRecord&& r) {
        EXPECT_EQ(r.path, path) << "one shared path";
        got.records.push_back(std::move(r));
        return true;
      },
      nullptr, nullptr, {}, read_as);
  EXPECT_EQ(got.result.records, got.records.size());
  return got;
}

class FileRecordsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = make_key().release();
    ca_ = make_cert({.subject = "ca", .key = key_, .is_ca = true}).release();
  }
  static void TearDownTestSuite() {
    X509_free(ca_);
    EVP_PKEY_free(key_);
  }
  static X509Ptr issued(const char* name, long not_after) {
    return make_cert({.subject = name, .issuer = ca_, .key = key_, .issuer_key = key_,
                      .not_after = not_after});
  }
  static inline EVP_PKEY* key_ = nullptr;
  static inline X509* ca_ = nullptr;
};

TEST_F(FileRecordsTest, BlocksLinesAndTheCutOffEnd) {
  const std::string one = to_pem(issued("one", kDay).get());
  const std::string damaged = damage(one);
  const size_t one_lines = static_cast<size_t>(std::count(one.begin(), one.end(), '\n'));
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<RecordStatus, size_t>> records;  // status, line
  };
  const Case kCases[] = {
      {"two_blocks_after_a_comment", "note\n\n" + one + one,
       {{RecordStatus::expiring, 3}, {RecordStatus::expiring, 3 + one_lines}}},
      {"crlf_line_ends", crlf(one + one),
       {{RecordStatus::expiring, 1}, {RecordStatus::expiring, 1 + one_lines}}},
      {"damaged_then_good", damaged + one,
       {{RecordStatus::unparsable, 1}, {RecordStatus::expiring, 1 + one_lines}}},
      {"cut_inside_the_last_block", one + one.substr(0, 100),
       {{RecordStatus::expiring, 1}, {RecordStatus::unparsable, 1 + one_lines}}},
      {"begin_marker_only", "x\n-----BEGIN CERTIFICATE-----\n", {{RecordStatus::unparsable, 2}}},
      {"cut_trusted_block_before_a_plain_one",
       "-----BEGIN TRUSTED CERTIFICATE-----\nAAAA\n" + one,
       {{RecordStatus::unparsable, 1}, {RecordStatus::expiring, 3}}},
      {"utf8_byte_order_mark", "\xEF\xBB\xBF" + one, {{RecordStatus::expiring, 1}}},
      {"text_ends_at_nul", one + std::string(1, '\0') + one, {{RecordStatus::expiring, 1}}},
      {"no_block", "-----BEGIN PRIVATE KEY-----\n", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.text);
    ASSERT_EQ(got.records.size(), c.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
      EXPECT_EQ(got.records[i].block, i + 1);
      EXPECT_EQ(got.records[i].status, c.records[i].first);
      EXPECT_EQ(got.records[i].line, c.records[i].second);
      EXPECT_EQ(got.records[i].format, Format::pem);
    }
  }
}

// The reason of a block that does not parse: "encrypted" comes from its
// headers alone (the lines right after BEGIN up to a blank line), whatever
// the cipher and whether OpenSSL would have asked for a pass phrase.
TEST_F(FileRecordsTest, EncryptedReasonComesFromTheBlockHeaders) {
  const X509Ptr good = issued("good", 100 * kDay);
  const std::string pem = to_pem(good.get());
  const std::string pkcs7 = to_pkcs7({good.get()}, true);
  const std::string dek = "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n";
  // The text with lines put right after its BEGIN line, or after its first
  // body line.
  auto after_begin = [](const std::string& text, const std::string& lines) {
    const size_t at = text.find('\n') + 1;
    return text.substr(0, at) + lines + text.substr(at);
  };
  auto in_body = [](const std::string& text, const std::string& lines) {
    const size_t at = text.find('\n', text.find('\n') + 1) + 1;
    return text.substr(0, at) + lines + text.substr(at);
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case kCases[] = {
      {"usual_spelling", after_begin(pem, "Proc-Type: 4,ENCRYPTED\n" + dek + "\n"), "encrypted"},
      {"no_space_after_the_colon", after_begin(pem, "Proc-Type:4,ENCRYPTED\n" + dek + "\n"),
       "encrypted"},
      {"space_after_the_comma", after_begin(pem, "Proc-Type: 4, ENCRYPTED\n" + dek + "\n"),
       "encrypted"},
      {"blanks_around_each_part", after_begin(pem, "Proc-Type: \t4 , ENCRYPTED \n" + dek + "\n"),
       "encrypted"},
      {"no_dek_info", after_begin(pem, "Proc-Type: 4, ENCRYPTED\n\n"), "encrypted"},
      {"unknown_cipher", after_begin(pem, "Proc-Type: 4,ENCRYPTED\nDEK-Info: NO-SUCH-CIPHER,00\n\n"),
       "encrypted"},
      {"name_in_lower_case", after_begin(pem, "proc-type: 4,ENCRYPTED\n" + dek + "\n"), "encrypted"},
      {"value_on_a_continuation_line", after_begin(pem, "Proc-Type: 4,\n  ENCRYPTED\n" + dek + "\n"),
       "encrypted"},
      {"after_another_header", after_begin(pem, "Comment: renewed\nProc-Type: 4,ENCRYPTED\n\n"),
       "encrypted"},
      {"crlf_line_ends", crlf(after_begin(pem, "Proc-Type:4,ENCRYPTED\n" + dek + "\n")), "encrypted"},
      {"trusted_label", relabel(after_begin(pem, "Proc-Type: 4,ENCRYPTED\n\n"), "TRUSTED CERTIFICATE"),
       "encrypted"},
      {"pkcs7_label", after_begin(pkcs7, "Proc-Type: 4,ENCRYPTED\n" + dek + "\n"), "encrypted"},
      {"words_in_the_body", in_body(pem, "Proc-Type: 4,ENCRYPTED\n" + dek), "does not parse"},
      {"words_in_the_body_crlf", crlf(in_body(pem, "Proc-Type: 4,ENCRYPTED\n")), "does not parse"},
      {"x_proc_type", after_begin(pem, "X-Proc-Type: 4,ENCRYPTED\n" + dek + "\n"), "does not parse"},
      {"mic_only", after_begin(pem, "Proc-Type: 4,MIC-ONLY\n\n"), "does not parse"},
      {"mic_only_crlf", crlf(after_begin(pem, "Proc-Type: 4,MIC-ONLY\n\n")), "does not parse"},
      {"type_other_than_4", after_begin(pem, "Proc-Type: 3,ENCRYPTED\n\n"), "does not parse"},
      {"header_after_a_blank_line", after_begin(pem, "\nProc-Type: 4,ENCRYPTED\n" + dek + "\n"),
       "does not parse"},
      {"continuation_with_no_header_before_it", after_begin(pem, " Proc-Type: 4,ENCRYPTED\n\n"),
       "does not parse"},
      {"damaged_without_headers", damage(pem), "does not parse"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.text);
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].status, RecordStatus::unparsable);
    EXPECT_EQ(got.records[0].error, c.error);
    EXPECT_EQ(got.records[0].line, 1u);
  }
}

// Every form gives the same records of the same certificates: a valid one
// and an expired one, numbered in file order.
TEST_F(FileRecordsTest, EveryFormGivesEveryCertificate) {
  const X509Ptr good = issued("good", 100 * kDay);
  const X509Ptr old = issued("old", -kDay);
  const std::string pem = to_pem(good.get()) + to_pem(old.get());
  struct Case {
    const char* name;
    std::string bytes;
    Format format;
    bool lines;
    size_t count = 2;
  };
  const Case kCases[] = {
      {"pem", pem, Format::pem, true},
      {"x509_label", relabel(pem, "X509 CERTIFICATE"), Format::pem, true},
      {"trusted_label", to_trusted_pem(good.get()) + to_trusted_pem(old.get()),
       Format::pem, true},
      {"utf16_le", utf16(pem, false), Format::pem, true},
      {"utf16_be", utf16(pem, true), Format::pem, true},
      {"utf16_le_without_a_mark", utf16(pem, false).substr(2), Format::pem,
       true},
      {"der", to_der(good.get()), Format::der, false, 1},
      {"pkcs7_der", to_pkcs7({good.get(), old.get()}, false), Format::pkcs7,
       false},
      {"pkcs7_pem", to_pkcs7({good.get(), old.get()}, true), Format::pkcs7,
       true},
      {"pkcs7_pem_crlf", crlf(to_pkcs7({good.get(), old.get()}, true)),
       Format::pkcs7, true},
      {"pkcs12", to_pkcs12(key_, good.get(), {old.get()}, {}), Format::pkcs12,
       false},
      {"pkcs12_no_password",
       to_pkcs12(key_, good.get(), {old.get()}, {.password = nullptr}),
       Format::pkcs12, false},
      {"pkcs12_legacy",
       to_pkcs12(key_, good.get(), {old.get()}, {.legacy = true}),
       Format::pkcs12, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.bytes);
    ASSERT_EQ(got.records.size(), c.count);
    const RecordStatus want[] = {RecordStatus::valid, RecordStatus::expired};
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(got.records[i].status, want[i]);
      EXPECT_EQ(got.records[i].block, i + 1);
      EXPECT_EQ(got.records[i].format, c.format);
      EXPECT_EQ(got.records[i].line.has_value(), c.lines);
    }
    // A PKCS#7 block is one BEGIN marker: its certificates share its line.
    if (c.count == 2 && c.lines && c.format == Format::pkcs7) {
      EXPECT_EQ(got.records[1].line, 1u);
    }
  }
}

// PEM and DER are read without an X509 when that can be; PKCS#7 always
// makes one. Every certificate gives the same fields all three ways,
// whether its bytes are exact DER or not and whether it is self-signed.
TEST_F(FileRecordsTest, PemAndDerGiveTheFieldsOfPkcs7) {
  const KeyPtr other_key = make_key();
  const X509Ptr leaf = issued("leaf", 10 * kDay);
  const X509Ptr self_issued = make_cert(
      {.subject = "ca", .issuer = ca_, .key = other_key.get(), .issuer_key = key_});
  struct Case {
    const char* name;
    const X509* cert;
    bool self_signed;
  };
  const Case kCases[] = {
      {"leaf", leaf.get(), false},
      {"self_signed", ca_, true},
      {"self_issued_other_key", self_issued.get(), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got pkcs7 = read_bytes(to_pkcs7({c.cert}, false));
    ASSERT_EQ(pkcs7.records.size(), 1u);
    EXPECT_EQ(pkcs7.records[0].self_signed, c.self_signed);
    const std::string der = to_der(c.cert);
    // The same certificate with its outer length in a longer form than DER
    // allows, which d2i_X509 still reads.
    const std::string long_form = "\x30\x83" + std::string(1, '\0') + der.substr(2);
    for (const std::string& bytes : {to_pem(c.cert), der, long_form}) {
      const Got got = read_bytes(bytes);
      ASSERT_EQ(got.records.size(), 1u);
      EXPECT_EQ(differing_field(got.records[0], pkcs7.records[0]), "");
    }
  }
}

TEST_F(FileRecordsTest, Pkcs12Passwords) {
  const X509Ptr good = issued("good", 100 * kDay);
  const std::string secret = to_pkcs12(key_, good.get(), {}, {.password = "s3cret"});
  struct Case {
    const char* name;
    std::string bytes;
    const char* password;
    RecordStatus status;
    std::optional<std::string> error;
    long max_iterations = certcheck::kMaxPkcs12Iterations;
  };
  const Case kCases[] = {
      {"right_password", secret, "s3cret", RecordStatus::valid, std::nullopt},
      {"mac_past_a_bound_given", to_pkcs12(key_, good.get(), {}, {.mac_iterations = 2049}), nullptr,
       RecordStatus::unparsable, "iteration count 2049 over --max-iterations 2048", 2048},
      {"mac_at_a_bound_given", to_pkcs12(key_, good.get(), {}, {.mac_iterations = 2048}), nullptr,
       RecordStatus::valid, std::nullopt, 2048},
      {"no_password_given", secret, nullptr, RecordStatus::locked, "needs a password"},
      {"wrong_password", secret, "guess", RecordStatus::locked, "wrong password"},
      {"empty_password_needs_none_given", to_pkcs12(key_, good.get(), {}, {}), "unused",
       RecordStatus::valid, std::nullopt},
      {"without_a_mac", to_pkcs12(key_, good.get(), {}, {.password = "s3cret", .mac = false}),
       "s3cret", RecordStatus::valid, std::nullopt},
      {"without_a_mac_and_wrong", to_pkcs12(key_, good.get(), {}, {.password = "s3cret", .mac = false}),
       "guess", RecordStatus::locked, "wrong password"},
      {"mac_past_the_iteration_bound",
       to_pkcs12(key_, good.get(), {}, {.mac_iterations = certcheck::kMaxPkcs12Iterations + 1}),
       nullptr, RecordStatus::unparsable, "iteration count 1000001 over --max-iterations 1000000"},
      {"encryption_past_the_iteration_bound",
       to_pkcs12(nullptr, good.get(), {},
                 {.mac = false, .iterations = certcheck::kMaxPkcs12Iterations + 1}),
       nullptr, RecordStatus::unparsable, "iteration count 1000001 over --max-iterations 1000000"},
      {"mac_at_the_iteration_bound",
       to_pkcs12(key_, good.get(), {}, {.mac_iterations = certcheck::kMaxPkcs12Iterations}), nullptr,
       RecordStatus::valid, std::nullopt},
      {"legacy_with_a_password",
       to_pkcs12(key_, good.get(), {}, {.password = "s3cret", .legacy = true}), "s3cret",
       RecordStatus::valid, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.bytes, c.password, c.max_iterations);
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].status, c.status);
    // A file that gives no certificate is no certificate, in every count.
    EXPECT_EQ(certcheck::counts_as_certificate(got.records[0]), c.status == RecordStatus::valid);
    EXPECT_EQ(got.records[0].error, c.error);
    if (c.status != RecordStatus::valid) {
      EXPECT_FALSE(got.records[0].block.has_value());
      EXPECT_FALSE(got.records[0].format.has_value());
      EXPECT_FALSE(got.records[0].subject.has_value());
    }
  }
}

// A PKCS#12 certificate's item is its bag's friendlyName, in lower case as
// keytool -list prints the entry's alias; a bag without one names none.
TEST_F(FileRecordsTest, Pkcs12FriendlyNameIsTheItem) {
  const X509Ptr good = issued("good", 100 * kDay);
  const X509Ptr named_ca(X509_dup(ca_));
  const std::string name = "Our CA \xC3\x84";
  ASSERT_EQ(X509_alias_set1(named_ca.get(),
                            reinterpret_cast<const unsigned char*>(name.data()),
                            static_cast<int>(name.size())),
            1);
  const Got got =
      read_bytes(to_pkcs12(key_, good.get(), {named_ca.get(), ca_}, {}));
  ASSERT_EQ(got.records.size(), 3u);
  EXPECT_EQ(got.records[0].item, "zcu");
  EXPECT_EQ(got.records[1].item, "our ca \xC3\x84");
  EXPECT_EQ(got.records[2].item, std::nullopt);
}

// What gives no certificate says why, and whether it held PEM blocks, which
// a walk passes over.
TEST_F(FileRecordsTest, NothingFoundSaysWhy) {
  const X509Ptr good = issued("good", 100 * kDay);
  std::string junk_der = to_der(good.get());
  junk_der.resize(junk_der.size() / 2);
  struct Case {
    const char* name;
    std::string bytes;
    bool pem_blocks;
    std::string_view reason;
  };
  const Case kCases[] = {
      // Text is named as text, whatever it holds; bytes by what they are.
      {"html", "<html><body>404</body></html>\r\n\f\t", false, "no certificate block"},
      {"key", key_to_pem(key_), true, "no certificate block"},
      {"utf16_text", std::string("\xFF\xFEh\0i\0", 6), false, "no certificate block"},
      {"cut_der", junk_der, false,
       "not a certificate: no PEM block and no DER certificate, PKCS#7 or PKCS#12"},
      {"control_bytes", "abc\x01" "def", false,
       "not a certificate: no PEM block and no DER certificate, PKCS#7 or PKCS#12"},
      {"empty", "", false, "empty file"},
      // No entry, then the digest.
      {"jks", std::string("\xFE\xED\xFE\xED\0\0\0\x02\0\0\0\0", 12) + std::string(20, '\0'),
       false, "Java keystore (JKS) without a certificate"},
      {"jceks", std::string("\xCE\xCE\xCE\xCE\0\0\0\x02\0\0\0\0", 12) + std::string(20, '\0'),
       false, "Java keystore (JCEKS) without a certificate"},
      {"empty_pkcs7", to_pkcs7({}, false), false, "PKCS#7 without a certificate"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.bytes);
    EXPECT_TRUE(got.records.empty());
    EXPECT_EQ(got.result.pem_blocks, c.pem_blocks);
    EXPECT_EQ(got.result.no_certificate, c.reason);
  }
}

// Text that is YAML or JSON is a manifest only when it names Kubernetes
// objects and is read by its content; read as a certificate file, as a walk
// reads a.pem, it is text, named as text is. Neither way says "no Secret"
// of a text without one.
TEST_F(FileRecordsTest, ManifestsOnlyByContentAndOnlyWithObjects) {
  const std::string pem = to_pem(issued("good", 100 * kDay).get());
  const std::string secret =
      "kind: Secret\nmetadata: {name: web}\ndata:\n  tls.crt: ";
  const std::string not_a_certificate =
      "not a certificate: no PEM block and no DER certificate, PKCS#7 or "
      "PKCS#12";
  const std::string no_block = "no certificate block";
  const std::string no_secret = "no Secret or kubeconfig with a certificate";
  const std::string download_error = R"({"errors":["permission denied"]})";
  struct Case {
    const char* name;
    std::string bytes;
    certcheck::ReadAs read_as;
    size_t records;
    std::string reason;  // when no record came
    bool manifests = false;
  };
  using certcheck::ReadAs;
  const Case kCases[] = {
      {"json_error_by_content", download_error, ReadAs::content, 0, no_block},
      {"json_error_as_certificate_file", download_error,
       ReadAs::certificate_file, 0, no_block},
      {"json_error_in_utf16_without_a_mark",
       utf16(download_error, false).substr(2), ReadAs::content, 0, no_block},
      {"json_error_in_utf16_without_a_mark_as_certificate_file",
       utf16(download_error, false).substr(2), ReadAs::certificate_file, 0,
       no_block},
      {"short_utf16_without_a_mark", utf16("{}", false).substr(2),
       ReadAs::content, 0, not_a_certificate},
      {"yaml_list", "- a\n- b\n", ReadAs::certificate_file, 0, no_block},
      {"deployment_by_content",
       "apiVersion: apps/v1\nkind: Deployment\nspec: {replicas: 1}\n",
       ReadAs::content, 0, no_block},
      {"secret_without_a_certificate", secret + "dG9rZW4=\n", ReadAs::content,
       0, no_secret, true},
      {"secret_without_a_certificate_as_certificate_file",
       secret + "dG9rZW4=\n", ReadAs::certificate_file, 0, no_block},
      {"secret_by_content", secret + to_base64(pem) + "\n", ReadAs::content, 1,
       ""},
      {"secret_as_certificate_file", secret + to_base64(pem) + "\n",
       ReadAs::certificate_file, 0, no_block},
      {"broken_secret_as_certificate_file", "kind: Secret\ndata: [\n",
       ReadAs::certificate_file, 0, no_block},
      {"pem_in_yaml_as_certificate_file", "note: |\n" + pem,
       ReadAs::certificate_file, 1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.bytes, nullptr,
                               certcheck::kMaxPkcs12Iterations, c.read_as);
    EXPECT_EQ(got.records.size(), c.records);
    if (c.records == 0) {
      EXPECT_EQ(got.result.no_certificate, c.reason);
    } else {
      EXPECT_EQ(got.records[0].status, RecordStatus::valid);
      EXPECT_EQ(got.records[0].item.has_value(), c.read_as == ReadAs::content);
    }
    EXPECT_EQ(got.result.manifests, c.manifests);
  }
}

TEST_F(FileRecordsTest, BadUtf16IsUnparsable) {
  const std::string pem = to_pem(issued("good", 100 * kDay).get());
  const std::string lone_surrogate = utf16(pem, false) + std::string("\x00\xD8", 2);
  const std::string odd_length = utf16(pem, true) + "x";
  const std::string unmarked_odd_length = utf16(pem, false).substr(2) + "x";
  for (const std::string& bytes :
       {lone_surrogate, odd_length, unmarked_odd_length}) {
    const Got got = read_bytes(bytes);
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].status, RecordStatus::unparsable);
    EXPECT_EQ(got.records[0].error, "bad UTF-16");
    EXPECT_FALSE(got.records[0].block.has_value());
  }
}

}  // namespace
