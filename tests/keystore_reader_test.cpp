// Java keystores through the file reader: keystores written here byte by
// byte for every fault a reader must refuse, and ones made by the JDK's
// keytool, which the rows that need it skip when it is not installed
// (scripts/setup java installs it).
#include "certcheck/keystore_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "certcheck/file_records.h"
#include "certcheck/java_object.h"
#include "certcheck/pem_loader.h"
#include "support/keystore_writer.h"
#include "support/record_fields.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using certcheck::CertificateRecord;
using certcheck::Format;
using certcheck::RecordStatus;
using certcheck::Scope;
using namespace test_pki;

struct Got {
  std::vector<CertificateRecord> records;
  certcheck::FileRecords result;
};

Got read_bytes(const std::string& bytes, const char* password) {
  Got got;
  const auto path = std::make_shared<const std::string>("store");
  const certcheck::JudgingTime at = certcheck::judging_time(std::time(nullptr), 30 * kDay);
  certcheck::Pkcs12Access access;
  if (password != nullptr) {
    access.password = password;
    access.password_size = static_cast<int>(std::strlen(password));
  }
  got.result = certcheck::for_each_file_record(path, bytes, at, access, [&](CertificateRecord&& r) {
    got.records.push_back(std::move(r));
    return true;
  });
  return got;
}

// A record as a row expects it: a certificate by its subject, an unparsable
// block or file by the start of its reason; unchecked when the password
// given does not match the keystore's digest.
struct Want {
  Scope scope;
  RecordStatus status;
  std::string text;
  bool unchecked = false;
};
Want cert(RecordStatus status, const std::string& cn) {
  return {Scope::certificate, status, "CN=" + cn};
}
Want unchecked(Want want) {
  want.unchecked = true;
  return want;
}
const std::string kUnchecked =
    "integrity not checked: the password does not open this keystore";
Want bad_block(const std::string& reason) { return {Scope::block, RecordStatus::unparsable, reason}; }
Want bad_file(const std::string& reason) { return {Scope::file, RecordStatus::unparsable, reason}; }

void expect_records(const Got& got, const std::vector<Want>& want) {
  ASSERT_EQ(got.records.size(), want.size());
  EXPECT_EQ(got.result.records, want.size());
  size_t block = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const CertificateRecord& r = got.records[i];
    const Want& w = want[i];
    EXPECT_EQ(r.scope, w.scope);
    EXPECT_EQ(r.status, w.status);
    EXPECT_FALSE(r.line.has_value());
    if (w.scope == Scope::file) {
      EXPECT_FALSE(r.block.has_value());
      EXPECT_FALSE(r.format.has_value());
      EXPECT_EQ(r.error, w.text);
      continue;
    }
    EXPECT_EQ(r.block, ++block);
    EXPECT_EQ(r.format, Format::jks);
    EXPECT_EQ(r.notes, w.unchecked ? std::vector<std::string>{kUnchecked}
                                   : std::vector<std::string>{});
    if (w.scope == Scope::certificate) {
      EXPECT_EQ(r.subject, w.text);
    } else {
      EXPECT_EQ(r.error.value_or("").substr(0, w.text.size()), w.text) << *r.error;
    }
  }
}

void put_u32(std::string& bytes, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
  }
}

class KeystoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = make_key().release();
    ca_ = make_cert({.subject = "ca", .key = key_, .is_ca = true}).release();
  }
  static void TearDownTestSuite() {
    X509_free(ca_);
    EVP_PKEY_free(key_);
  }
  static std::string issued(const char* name, long not_after) {
    return to_der(make_cert({.subject = name, .issuer = ca_, .key = key_, .issuer_key = key_,
                             .not_after = not_after})
                      .get());
  }
  static inline EVP_PKEY* key_ = nullptr;
  static inline X509* ca_ = nullptr;
};

TEST_F(KeystoreTest, WrittenKeystores) {
  const std::string good = issued("good", 100 * kDay);
  const std::string old = issued("old", -kDay);
  const std::string ca = to_der(ca_);
  const KeystoreEntry trusted_good{.alias = "good", .certificates = {good}};
  const KeystoreEntry trusted_old{.alias = "old", .certificates = {old}};
  const KeystoreEntry chain{.kind = KeystoreEntry::key, .alias = "server", .certificates = {good, ca}};
  const KeystoreEntry secret{.kind = KeystoreEntry::secret, .alias = "aes", .certificates = {sealed_key_object()}};
  const KeystoreEntry cut_secret{.kind = KeystoreEntry::secret,
                                 .alias = "aes",
                                 .certificates = {sealed_key_object().substr(0, 60)}};
  const std::string pair = to_keystore({trusted_good, trusted_old});

  // The first certificate's length past the end, and a chain of more
  // certificates than the bytes left hold.
  std::string long_certificate = pair;
  put_u32(long_certificate, keystore_first_certificate_length_at({}, "good"), 0x7FFFFFFF);
  std::string long_chain = to_keystore({chain});
  put_u32(long_chain, 12 + 4 + 2 + 6 + 8 + 4 + chain.protected_key.size(), 100000);
  std::string long_alias = pair;
  long_alias[12 + 4] = '\x7F';

  struct Case {
    const char* name;
    std::string bytes;
    const char* password;
    std::vector<Want> want;
  };
  const Case kCases[] = {
      {"jks_trusted_entries",
       pair,
       nullptr,
       {cert(RecordStatus::valid, "good"), cert(RecordStatus::expired, "old")}},
      {"jceks_trusted_entries",
       to_keystore({trusted_good, trusted_old}, {.jceks = true}),
       nullptr,
       {cert(RecordStatus::valid, "good"), cert(RecordStatus::expired, "old")}},
      {"version_1_has_no_certificate_types",
       to_keystore({trusted_old, chain}, {.version = 1}),
       nullptr,
       {cert(RecordStatus::expired, "old"), cert(RecordStatus::valid, "good"),
        cert(RecordStatus::valid, "ca")}},
      {"key_entry_chain_in_order",
       to_keystore({trusted_old, chain, trusted_good}),
       nullptr,
       {cert(RecordStatus::expired, "old"), cert(RecordStatus::valid, "good"),
        cert(RecordStatus::valid, "ca"), cert(RecordStatus::valid, "good")}},
      {"key_entry_without_chain",
       to_keystore({{.kind = KeystoreEntry::key}}),
       nullptr,
       {}},
      {"right_password",
       pair,
       "changeit",
       {cert(RecordStatus::valid, "good"), cert(RecordStatus::expired, "old")}},
      // The certificates are not encrypted: a password that does not open
      // the keystore hides none of them, and says what was not checked.
      {"wrong_password",
       pair,
       "changeme",
       {unchecked(cert(RecordStatus::valid, "good")),
        unchecked(cert(RecordStatus::expired, "old"))}},
      {"empty_password_is_a_password",
       pair,
       "",
       {unchecked(cert(RecordStatus::valid, "good")),
        unchecked(cert(RecordStatus::expired, "old"))}},
      {"password_outside_the_bmp",
       to_keystore({trusted_good}, {.password = u"p\u00E4ss\U0001F511"}),
       "p\xC3\xA4ss\xF0\x9F\x94\x91",
       {cert(RecordStatus::valid, "good")}},
      {"password_not_utf8_is_taken_byte_by_byte",
       to_keystore({trusted_good}, {.password = u"p\u00E4ss"}),
       "p\xE4ss",
       {cert(RecordStatus::valid, "good")}},
      {"truncated",
       pair.substr(0, pair.size() - 40),
       nullptr,
       {cert(RecordStatus::valid, "good"),
        bad_block("entry 2 of 2: certificate of ")}},
      {"truncated_with_a_password",
       pair.substr(0, pair.size() - 40),
       "changeit",
       {unchecked(cert(RecordStatus::valid, "good")),
        unchecked(bad_block("entry 2 of 2: certificate of "))}},
      {"truncated_in_the_header",
       pair.substr(0, 30),
       nullptr,
       {bad_file("cut off: 30 bytes, too few for a keystore")}},
      {"entry_count_past_what_the_file_holds",
       to_keystore({trusted_good}, {.entry_count = 100000}),
       nullptr,
       {bad_file("an entry count of 100000, more than the file can hold")}},
      {"entry_count_one_too_many",
       to_keystore({trusted_good}, {.entry_count = 2}),
       nullptr,
       {cert(RecordStatus::valid, "good"),
        bad_block("entry 2 of 2: cut off in its tag")}},
      {"certificate_length_past_the_end",
       long_certificate,
       nullptr,
       {bad_block(
           "entry 1 of 2: certificate of 2147483647 bytes runs past the end")}},
      {"chain_longer_than_the_file",
       long_chain,
       nullptr,
       {bad_block("entry 1 of 1: a chain of 100000 certificates, more than")}},
      {"alias_past_the_end",
       long_alias,
       nullptr,
       {bad_block("entry 1 of 2: alias of 32516 bytes")}},
      {"bytes_after_the_last_entry",
       to_keystore({trusted_good}, {.after_entries = "junk!"}),
       nullptr,
       {cert(RecordStatus::valid, "good"),
        bad_block("5 bytes after the last entry")}},
      {"version_3",
       to_keystore({trusted_good}, {.version = 3}),
       nullptr,
       {bad_file("version 3, where 1 or 2 is read")}},
      {"unknown_tag",
       to_keystore(
           {trusted_good, {.alias = "x", .certificates = {good}, .tag = 7}}),
       nullptr,
       {cert(RecordStatus::valid, "good"),
        bad_block("entry 2 of 2: an entry of unknown tag 7")}},
      {"secret_key_tag_in_jks",
       to_keystore({{.alias = "x", .certificates = {good}, .tag = 3}}),
       nullptr,
       {bad_block("entry 1 of 1: an entry of unknown tag 3")}},
      {"jceks_secret_keys_are_stepped_over",
       to_keystore({secret, trusted_good, secret, trusted_old},
                   {.jceks = true}),
       "changeit",
       {cert(RecordStatus::valid, "good"), cert(RecordStatus::expired, "old")}},
      {"jceks_secret_key_that_does_not_parse_ends_the_reading",
       to_keystore({trusted_good, cut_secret, trusted_old}, {.jceks = true}),
       nullptr,
       {cert(RecordStatus::valid, "good"),
        bad_block("entry 2 of 3: a secret key whose serialized Java object "
                  "does not parse")}},
      {"type_other_than_x509_is_a_block",
       to_keystore({{.alias = "t", .certificates = {old}, .type = "X.500"},
                    trusted_good}),
       nullptr,
       {bad_block("a certificate of a type other than X.509"),
        cert(RecordStatus::valid, "good")}},
      {"certificate_that_does_not_parse",
       to_keystore(
           {{.alias = "t", .certificates = {good.substr(0, 40)}}, trusted_old}),
       nullptr,
       {bad_block("does not parse"), cert(RecordStatus::expired, "old")}},
      {"empty_certificate",
       to_keystore({{.alias = "t", .certificates = {""}}}),
       nullptr,
       {bad_block("does not parse")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    expect_records(read_bytes(c.bytes, c.password), c.want);
  }
}

// Each record names its entry's alias as its item, a chain's certificates
// all that of their key entry; what follows the entries names none.
TEST_F(KeystoreTest, ItemIsTheEntryAlias) {
  const std::string good = issued("good", 100 * kDay);
  const Got got = read_bytes(
      to_keystore({{.alias = "debian:good.pem", .certificates = {good}},
                   {.kind = KeystoreEntry::key,
                    .alias = "server",
                    .certificates = {good, to_der(ca_)}}},
                  {.after_entries = "junk!"}),
      nullptr);
  std::vector<std::optional<std::string>> items;
  for (const CertificateRecord& r : got.records) {
    items.push_back(r.item);
  }
  const std::vector<std::optional<std::string>> want = {
      "debian:good.pem", "server", "server", std::nullopt};
  EXPECT_EQ(items, want);
}

// A keystore of keys alone, read to its end, is what a walk passes over;
// one without entries is not.
TEST_F(KeystoreTest, KeysAloneAreMarkedForWalks) {
  const KeystoreEntry secret{.kind = KeystoreEntry::secret, .certificates = {sealed_key_object()}};
  struct Case {
    const char* name;
    std::string bytes;
    bool keys_only;
  };
  const Case kCases[] = {
      {"secret_keys", to_keystore({secret, secret}, {.jceks = true}), true},
      {"key_without_chain", to_keystore({{.kind = KeystoreEntry::key}}), true},
      {"no_entry", to_keystore({}), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Got got = read_bytes(c.bytes, nullptr);
    EXPECT_TRUE(got.records.empty());
    EXPECT_EQ(got.result.keys_only, c.keys_only);
  }
}

// A keystore's record is the record of the same certificate in DER, field
// for field, whichever way it is read: without an X509, or (self-signed)
// with one.
TEST_F(KeystoreTest, RecordsAreThoseOfTheSameDer) {
  const std::string good = issued("good", 100 * kDay);
  const std::string ca = to_der(ca_);
  const Got store = read_bytes(
      to_keystore({{.kind = KeystoreEntry::key, .certificates = {good, ca}}}), nullptr);
  ASSERT_EQ(store.records.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Got der = read_bytes(i == 0 ? good : ca, nullptr);
    ASSERT_EQ(der.records.size(), 1u);
    EXPECT_EQ(differing_field(store.records[i], der.records[0]), "");
  }
}

// The bytes a file reader gives the keystore parser are never read past
// its end: every prefix of a keystore parses to a fault or to the whole.
TEST_F(KeystoreTest, EveryPrefixIsRefusedCleanly) {
  const std::string bytes = to_keystore(
      {{.kind = KeystoreEntry::key, .certificates = {to_der(ca_), to_der(ca_)}}, {.certificates = {to_der(ca_)}}});
  for (size_t n = 4; n < bytes.size(); ++n) {
    const certcheck::Keystore store = certcheck::parse_keystore(std::string_view(bytes).substr(0, n));
    EXPECT_FALSE(store.fault.empty()) << n;
  }
  EXPECT_TRUE(certcheck::parse_keystore(bytes).fault.empty());
}

// The walk over a serialized object ends where the object does, and
// refuses a cut-off stream, a class that is its own ancestor and nesting
// past its bound.
TEST(JavaObjectTest, LengthsAndRefusals) {
  using certcheck::java_object_length;
  const std::string sealed = sealed_key_object();
  EXPECT_EQ(java_object_length(sealed + "next entry"), sealed.size());
  for (size_t n = 0; n < sealed.size(); ++n) {
    EXPECT_FALSE(java_object_length(sealed.substr(0, n))) << n;
  }
  const std::string magic("\xAC\xED\x00\x05", 4);
  const std::string uid(8, '\x22');
  const auto utf = [](const std::string& text) {
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
  };
  const std::string no_fields("\x02\x00\x00\x78", 4);
  const std::string self_super = magic + "\x73\x72" + utf("A") + uid + no_fields + std::string("\x71\x00\x7E\x00\x00", 5);
  EXPECT_FALSE(java_object_length(self_super));
  const std::string with_null_super = magic + "\x73\x72" + utf("A") + uid + no_fields + "\x70";
  EXPECT_EQ(java_object_length(with_null_super), with_null_super.size());
  // Arrays of arrays, each holding the next, the last holding null.
  const auto nested = [&](int levels) {
    std::string s = magic;
    for (int i = 0; i < levels; ++i) {
      s += "\x75\x72" + utf("[[B") + uid + no_fields + "\x70" + std::string("\x00\x00\x00\x01", 4);
    }
    return s + "\x70";
  };
  EXPECT_EQ(java_object_length(nested(30)), nested(30).size());
  EXPECT_FALSE(java_object_length(nested(200)));
  EXPECT_FALSE(java_object_length("\xAC\xED\x00\x06\x70")) << "another stream version";
}

// keytool, from Debian's JDK, found on the PATH.
std::string keytool() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path exe = std::filesystem::path(dir) / "keytool";
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_regular_file(exe, ec)) {
      return exe.string();
    }
  }
  return {};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The SHA-256 fingerprints of the certificates keytool lists with -rfc,
// sorted, against those of the records.
std::vector<std::string> listed_fingerprints(const std::string& listing) {
  std::vector<std::string> prints;
  for (const CertificateRecord& r : read_bytes(listing, nullptr).records) {
    prints.push_back(r.sha256.value_or("?"));
  }
  std::sort(prints.begin(), prints.end());
  return prints;
}

// The aliases keytool -list -v names ("Alias name: leaf"), sorted, against
// the records' items, each once.
std::vector<std::string> listed_aliases(const std::string& listing) {
  std::vector<std::string> aliases;
  std::istringstream lines(listing);
  const std::string kAlias = "Alias name: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kAlias, 0) == 0) {
      aliases.push_back(line.substr(kAlias.size()));
    }
  }
  std::sort(aliases.begin(), aliases.end());
  return aliases;
}

std::vector<std::string> record_items(const Got& got) {
  std::vector<std::string> items;
  for (const CertificateRecord& r : got.records) {
    items.push_back(r.item.value_or("?"));
  }
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

std::vector<std::string> record_fingerprints(const Got& got) {
  std::vector<std::string> prints;
  for (const CertificateRecord& r : got.records) {
    if (r.scope == Scope::certificate) {
      prints.push_back(r.sha256.value_or("?"));
    }
  }
  std::sort(prints.begin(), prints.end());
  return prints;
}

class KeytoolTest : public TempDirTest {
 protected:
  void SetUp() override {
    tool_ = keytool();
    if (tool_.empty()) {
      GTEST_SKIP() << "keytool is not installed (bash scripts/setup java)";
    }
    TempDirTest::SetUp();
  }

  // Runs keytool with the arguments, which hold no quote; its output goes
  // to out.txt.
  void run(const std::string& args) {
    const std::string command = "'" + tool_ + "' " + args + " >'" + path("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << read_file(path("out.txt"));
  }

  std::string tool_;
};

// A trusted certificate and a key entry's chain of two, made by keytool in
// each store type, read without a password, with the right one and with a
// wrong one.
TEST_F(KeytoolTest, KeystoresOfEachType) {
  const KeyPtr key = make_key();
  write_file(path("minted.pem"), to_pem(make_cert({.subject = "minted", .key = key.get()}).get()));
  for (const char* type : {"JKS", "JCEKS"}) {
    SCOPED_TRACE(type);
    const std::string store = path(std::string("store.") + type);
    const std::string k = "-keystore '" + store + "' -storetype " + type + " -storepass changeit -keypass changeit ";
    run(k + "-genkeypair -alias ca -dname CN=ktca -keyalg EC -groupname secp256r1 -ext bc:c -validity 30");
    run(k + "-genkeypair -alias leaf -dname CN=ktleaf -keyalg EC -groupname secp256r1 -validity 30");
    run(k + "-certreq -alias leaf -file '" + path("leaf.csr") + "'");
    run(k + "-gencert -alias ca -infile '" + path("leaf.csr") + "' -outfile '" + path("leaf.crt") + "'");
    run(k + "-importcert -noprompt -alias leaf -file '" + path("leaf.crt") + "'");
    run(k + "-importcert -noprompt -alias minted -file '" + path("minted.pem") + "'");
    run(k + "-list -rfc");
    const std::vector<std::string> listed = listed_fingerprints(read_file(path("out.txt")));
    run(k + "-list -v");
    const std::vector<std::string> aliases =
        listed_aliases(read_file(path("out.txt")));
    const std::string bytes = read_file(store);

    // A wrong password hides nothing: the same certificates, with a note.
    for (const char* password :
         {static_cast<const char*>(nullptr), "changeit", "changeme"}) {
      SCOPED_TRACE(password != nullptr ? password : "no password");
      const Got got = read_bytes(bytes, password);
      ASSERT_EQ(got.records.size(), 4u);
      EXPECT_EQ(record_fingerprints(got), listed);
      EXPECT_EQ(record_items(got), aliases);
      // The chain in the keystore's order: the leaf, then its issuer.
      const auto leaf = std::find_if(got.records.begin(), got.records.end(),
                                     [](const CertificateRecord& r) { return r.subject == "CN=ktleaf"; });
      ASSERT_NE(leaf, got.records.end());
      ASSERT_NE(leaf + 1, got.records.end());
      EXPECT_EQ((leaf + 1)->subject, "CN=ktca");
      EXPECT_EQ(leaf->issuer, "CN=ktca");
      EXPECT_EQ(leaf->item, "leaf");
      EXPECT_EQ((leaf + 1)->item, "leaf")
          << "a chain's certificates are of its entry";
      for (const CertificateRecord& r : got.records) {
        EXPECT_EQ(r.format, Format::jks);
        EXPECT_EQ(
            r.notes.size(),
            std::string_view(password != nullptr ? password : "") == "changeme"
                ? 1u
                : 0u);
      }
    }
  }
}

// JCEKS secret keys, as the JDK serializes them, give nothing, and the
// entries around them are read.
TEST_F(KeytoolTest, JceksSecretKeys) {
  const KeyPtr key = make_key();
  write_file(path("minted.pem"), to_pem(make_cert({.subject = "minted", .key = key.get()}).get()));
  const std::string store = path("secret.jceks");
  const std::string k = "-keystore '" + store + "' -storetype JCEKS -storepass changeit -keypass changeit ";
  run(k + "-genseckey -alias aes -keyalg AES -keysize 128");
  expect_records(read_bytes(read_file(store), "changeit"), {});
  const Got keys = read_bytes(read_file(store), nullptr);
  EXPECT_EQ(keys.result.no_certificate, "Java keystore (JCEKS) without a certificate");
  EXPECT_TRUE(keys.result.keys_only);
  run(k + "-genseckey -alias mac -keyalg HmacSHA256 -keysize 256");
  run(k + "-importcert -noprompt -alias minted -file '" + path("minted.pem") + "'");
  expect_records(read_bytes(read_file(store), "changeit"), {cert(RecordStatus::valid, "minted")});
}

// Debian's trust store for Java, from ca-certificates-java: every
// certificate keytool lists, and no other, with its password checked.
TEST_F(KeytoolTest, DebianJavaTrustStore) {
  const std::string cacerts = "/etc/ssl/certs/java/cacerts";
  if (!std::filesystem::exists(cacerts)) {
    GTEST_SKIP() << cacerts << " is not there (ca-certificates-java)";
  }
  run("-list -rfc -keystore " + cacerts + " -storepass changeit");
  const std::vector<std::string> listed = listed_fingerprints(read_file(path("out.txt")));
  run("-list -v -keystore " + cacerts + " -storepass changeit");
  const std::vector<std::string> aliases =
      listed_aliases(read_file(path("out.txt")));
  ASSERT_FALSE(listed.empty());
  // A password that is not the store's loses no root: each is listed, and
  // says its integrity was not checked.
  for (const char* password : {"changeit", "not-the-password"}) {
    SCOPED_TRACE(password);
    const Got got = read_bytes(read_file(cacerts), password);
    EXPECT_EQ(record_fingerprints(got), listed);
    EXPECT_EQ(got.records.size(), listed.size())
        << "every record a certificate";
    EXPECT_EQ(record_items(got), aliases);
    for (const CertificateRecord& r : got.records) {
      EXPECT_EQ(r.notes.size(),
                std::string_view(password) == "changeit" ? 0u : 1u);
    }
  }
}

}  // namespace
