// A stapled OCSP response as the chain judgement reads it: responses minted
// with OpenSSL's own API, for a minted chain, judged at the run's clock.
#include "certcheck/ocsp_staple.h"

#include <gtest/gtest.h>
#include <openssl/ocsp.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "certcheck/chain_judgement.h"
#include "certcheck/chain_record.h"
#include "support/test_pki.h"

namespace {

using certcheck::ChainJudgement;
using certcheck::ChainRequest;
using certcheck::StorePtr;
using namespace test_pki;

// Shared fixture material for the suite: now is read once, so every minted time and every expected
// string is an offset from the same instant. The three leaves share leaf_key and both responders
// share responder_key.
struct Pki {
  std::time_t now = std::time(nullptr);
  KeyPtr root_key = make_key(), ca_key = make_key(), leaf_key = make_key(),
         other_key = make_key(), responder_key = make_key();
  X509Ptr root, ca, leaf, must_leaf, other_ca, responder, plain_responder,
      other_leaf;
};

X509Ptr ca_cert(const char* subject, EVP_PKEY* key, const X509* issuer,
                EVP_PKEY* issuer_key) {
  return make_cert({.subject = subject,
                    .issuer = issuer,
                    .key = key,
                    .issuer_key = issuer_key,
                    .is_ca = true,
                    .key_usage = "keyCertSign,cRLSign"});
}

// Order matters: root must exist before ca, and ca before the leaves and responders, because each
// later certificate passes p.ca.get() as its issuer. other_ca is self-issued and so lies outside
// the root's store.
void mint(Pki& p) {
  p.root = ca_cert("Staple Root", p.root_key.get(), nullptr, nullptr);
  p.ca = ca_cert("Staple CA", p.ca_key.get(), p.root.get(), p.root_key.get());
  p.other_ca = ca_cert("Other CA", p.other_key.get(), nullptr, nullptr);
  // The leaves differ only by serial and TLS feature. A response's certificate id carries the
  // serial, so one about other_leaf (serial 12) does not match leaf (serial 10), even though the
  // subject and key are the same.
  const auto leaf = [&](long serial, const char* feature) {
    return make_cert({.subject = "www.example.test",
                      .issuer = p.ca.get(),
                      .key = p.leaf_key.get(),
                      .issuer_key = p.ca_key.get(),
                      .serial = serial,
                      .subject_alt_name = "DNS:www.example.test",
                      .tls_feature = feature});
  };
  // An empty feature is passed for an ordinary leaf. must_leaf carries status_request, which
  // must_staple() is expected to report as true.
  p.leaf = leaf(10, "");
  p.must_leaf = leaf(11, "status_request");
  p.other_leaf = leaf(12, "");
  // Both responders are issued by the CA under serial 20 with the same key. Only the extended key
  // usage differs, which decides whether the CA's delegation for OCSP signing holds.
  const auto responder = [&](const char* usage) {
    return make_cert({.subject = "Staple Responder",
                      .issuer = p.ca.get(),
                      .key = p.responder_key.get(),
                      .issuer_key = p.ca_key.get(),
                      .serial = 20,
                      .extended_key_usage = usage});
  };
  p.responder = responder("OCSPSigning");
  p.plain_responder = responder("serverAuth");
}

// How a response is minted: about whom, by whom, with what.
struct Minted {
  // Defaults mint a good response, signed directly by the CA, that is one hour old and due for
  // renewal seven days after the test's clock.
  int status = V_OCSP_CERTSTATUS_GOOD;
  int reason = OCSP_REVOKED_STATUS_NOSTATUS;
  long this_update = -3600;           // seconds from the test's clock
  long next_update = 7 * kDay;        // 0: none
  // OCSP_cert_to_id falls back to SHA-1 when given a null digest.
  const EVP_MD* id_digest = nullptr;  // null: SHA-1
  // When set, the response names other_leaf instead of leaf, while the issuer named in the id
  // stays the CA.
  bool about_other_leaf = false;
  enum class Signer {
    ca,
    other_ca,
    responder,
    plain_responder
  } signer = Signer::ca;
};

// Builds a single-status basic response, signs it and returns its DER bytes. The id always names
// p.ca as the issuer, so an other_ca signer yields a response that is about the right chain but
// signed by the wrong key.
std::string mint_response(const Pki& p, const Minted& m) {
  const X509* about = m.about_other_leaf ? p.other_leaf.get() : p.leaf.get();
  OCSP_CERTID* id = OCSP_cert_to_id(m.id_digest, about, p.ca.get());
  OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
  ASN1_TIME* this_update = ASN1_TIME_adj(nullptr, p.now, 0, m.this_update);
  ASN1_TIME* next_update = m.next_update != 0
                               ? ASN1_TIME_adj(nullptr, p.now, 0, m.next_update)
                               : nullptr;
  // A revocation time is minted only for the revoked status. Its -2 day shift is what at(-2 *
  // kDay) renders in the expected notes.
  ASN1_TIME* revoked = m.status == V_OCSP_CERTSTATUS_REVOKED
                           ? ASN1_TIME_adj(nullptr, p.now, -2, 0)
                           : nullptr;
  EXPECT_NE(OCSP_basic_add1_status(basic, id, m.status, m.reason, revoked,
                                   this_update, next_update),
            nullptr);
  // The CA is the default signer. Both responder variants sign with responder_key and differ only
  // in the certificate offered.
  X509* signer = p.ca.get();
  EVP_PKEY* key = p.ca_key.get();
  if (m.signer == Minted::Signer::other_ca) {
    signer = p.other_ca.get();
    key = p.other_key.get();
  } else if (m.signer != Minted::Signer::ca) {
    signer = m.signer == Minted::Signer::responder ? p.responder.get()
                                                   : p.plain_responder.get();
    key = p.responder_key.get();
  }
  EXPECT_EQ(OCSP_basic_sign(basic, signer, key, EVP_sha256(), nullptr, 0), 1);
  // The outer status is SUCCESSFUL, so every failure the tests expect lies in the basic response
  // or its signature.
  OCSP_RESPONSE* response =
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
  unsigned char* der = nullptr;
  // With der null, i2d allocates the buffer itself. That buffer is released with OPENSSL_free
  // after it is copied into the string.
  const int size = i2d_OCSP_RESPONSE(response, &der);
  std::string bytes(reinterpret_cast<const char*>(der),
                    static_cast<size_t>(size));
  OPENSSL_free(der);
  OCSP_RESPONSE_free(response);
  OCSP_BASICRESP_free(basic);
  ASN1_TIME_free(this_update);
  ASN1_TIME_free(next_update);
  ASN1_TIME_free(revoked);
  OCSP_CERTID_free(id);
  return bytes;
}

// A response with no status, as a responder that cannot answer sends.
std::string try_later() {
  // With a null body, the response holds only the trylater status and no basic response to check.
  OCSP_RESPONSE* response =
      OCSP_response_create(OCSP_RESPONSE_STATUS_TRYLATER, nullptr);
  unsigned char* der = nullptr;
  const int size = i2d_OCSP_RESPONSE(response, &der);
  std::string bytes(reinterpret_cast<const char*>(der),
                    static_cast<size_t>(size));
  OPENSSL_free(der);
  OCSP_RESPONSE_free(response);
  return bytes;
}

class OcspStapleTest : public ::testing::Test {
 protected:
  // Minting happens once per suite, so every test shares one set of certificates and one clock.
  static void SetUpTestSuite() {
    pki_ = new Pki;
    mint(*pki_);
  }
  static void TearDownTestSuite() { delete pki_; }

  // Judges leaf and CA as sent, under the root, at the test's clock moved
  // by shift seconds.
  static ChainJudgement judge(std::optional<std::string> staple,
                              bool must = false, long shift = 0,
                              bool send_ca = true, long window = 0) {
    // The store holds only the root. The CA must therefore come from the presented list, and
    // leaving it out (send_ca false) leaves the path short.
    const StorePtr store(X509_STORE_new());
    EXPECT_EQ(X509_STORE_add_cert(store.get(), pki_->root.get()), 1);
    ChainRequest request;
    // The must-staple leaf is chosen only when asked for. Both leaves chain to the same CA.
    request.presented.push_back(must ? pki_->must_leaf.get()
                                     : pki_->leaf.get());
    if (send_ca) {
      request.presented.push_back(pki_->ca.get());
    }
    request.anchors = {store.get(), 1};
    // Responses keep the minting time, so a shift moves the run past or before their dates. For
    // example, a shift of 3 days puts the run beyond a next update at 2 days.
    request.at.now = pki_->now + shift;
    request.at.window_seconds = window;
    request.stapled_ocsp = std::move(staple);
    // The request always claims the staple was asked for, so a missing staple on a must-staple
    // leaf can produce a note.
    request.staple_asked = true;
    return certcheck::judge_chain(request);
  }

  // Renders a time offset from the test's clock in the form the judgement's texts use.
  static std::string at(long offset) { return iso_time(pki_->now + offset); }

  static inline Pki* pki_ = nullptr;
};

// Joins texts with "; ". An empty list gives an empty string, which the rows expecting no problems
// rely on.
std::string joined(const std::vector<certcheck::ChainProblem>& problems) {
  std::string text;
  for (const auto& p : problems) {
    text += (text.empty() ? "" : "; ") + p.text;
  }
  return text;
}

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const auto& n : notes) {
    text += (text.empty() ? "" : "; ") + n;
  }
  return text;
}

TEST_F(OcspStapleTest, EachStatusAndSignerAsAClientReadsIt) {
  struct Row {
    const char* name;
    Minted minted;
    long shift;  // the run's clock, from the test's
    const char* status;
    std::function<std::string()> notes, problems;
    // A 30-day window covers a next update 7 days out, which turns the status to expiring while
    // the notes stay the same.
    long window = 0;  // --days, in seconds
  };
  const std::string leaf = "CN=www.example.test";
  const std::vector<Row> rows = {
      {"good",
       {},
       0,
       "valid",
       [] { return "OCSP staple: good, next update " + at(7 * kDay); },
       [] { return std::string(); }},
      {"good, hashed with SHA-256",
       {.id_digest = EVP_sha256()},
       0,
       "valid",
       [] { return "OCSP staple: good, next update " + at(7 * kDay); },
       [] { return std::string(); }},
      {"good, no next update",
       {.next_update = 0},
       0,
       "valid",
       [] { return std::string("OCSP staple: good, no next update"); },
       [] { return std::string(); }},
      {"good, signed by a responder the CA certified for OCSP",
       {.signer = Minted::Signer::responder},
       0,
       "valid",
       [] { return "OCSP staple: good, next update " + at(7 * kDay); },
       [] { return std::string(); }},
      {"good, next update within the window",
       {},
       0,
       "expiring",
       [] { return "OCSP staple: good, next update " + at(7 * kDay); },
       [] { return std::string(); },
       30 * kDay},
      {"revoked",
       {.status = V_OCSP_CERTSTATUS_REVOKED, .reason = 1},
       0,
       "revoked",
       [] {
         // Reason 1 is printed as keyCompromise, and the revocation time is the two days before
         // the clock that mint_response set.
         return "OCSP staple: revoked at " + at(-2 * kDay) +
                " (keyCompromise), next update " + at(7 * kDay);
       },
       [&] {
         return "certificate revoked at depth 0 (" + leaf +
                "): the stapled OCSP response says revoked at " +
                at(-2 * kDay) + " (keyCompromise)";
       }},
      {"unknown",
       {.status = V_OCSP_CERTSTATUS_UNKNOWN},
       0,
       "valid",
       [] { return "OCSP staple: unknown, next update " + at(7 * kDay); },
       [] { return std::string(); }},
      // The wall clock has the response current; the run's has it past.
      {"past its next update at the run's clock",
       {.next_update = 2 * kDay},
       3 * kDay,
       "expired",
       [] { return "OCSP staple: good, next update " + at(2 * kDay); },
       [] {
         return "the stapled OCSP response is past its next update, " +
                at(2 * kDay);
       }},
      {"from the future at the run's clock",
       {.this_update = kDay},
       0,
       "untrusted",
       [] { return "OCSP staple: good, next update " + at(7 * kDay); },
       [] {
         return "the stapled OCSP response is not valid before " + at(kDay);
       }},
  };
  // SCOPED_TRACE tags each failure with the row name, so a broken case can be told apart within
  // the single loop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChainJudgement j = judge(mint_response(*pki_, row.minted), false,
                                   row.shift, true, row.window);
    EXPECT_EQ(certcheck::chain_status_name(j.status), row.status);
    // Only the revoked row should set leaf_revoked. The other statuses, including unknown, leave
    // it false.
    EXPECT_EQ(j.leaf_revoked, std::string(row.status) == "revoked");
    // The chain's end stays its certificates': the leaf's year.
    EXPECT_GT(j.days_left.value_or(0), 300);
    EXPECT_EQ(joined(j.notes), row.notes());
    EXPECT_EQ(joined(j.problems), row.problems());
  }
}

// The leaf's own line says what the staple said of it, and the chain's
// record carries the same status.
TEST_F(OcspStapleTest, ARevokedLeafsOwnRecordSaysRevoked) {
  const ChainJudgement j = judge(
      mint_response(*pki_, {.status = V_OCSP_CERTSTATUS_REVOKED, .reason = 1}));
  std::vector<certcheck::CertificateRecord> records(2);
  records[0].status = records[1].status = certcheck::RecordStatus::valid;
  // Path indices 0 and 1 map the judgement onto the two records. Only the leaf's record, at index
  // 0, takes the revoked status, and the CA's stays valid.
  certcheck::mark_on_path(j, {0, 1}, records);
  EXPECT_EQ(records[0].status, certcheck::RecordStatus::revoked);
  EXPECT_EQ(records[1].status, certcheck::RecordStatus::valid);
  const certcheck::CertificateRecord chain = certcheck::chain_record(j, {});
  EXPECT_EQ(certcheck::status_name(chain.status), "revoked");
}

TEST_F(OcspStapleTest, AResponseThatDoesNotHoldIsUntrusted) {
  struct Row {
    const char* name;
    std::string staple;
    std::string problem;  // its start: OpenSSL words the rest
  };
  // Only this prefix is fixed. Whatever follows the colon comes from OpenSSL's verification error.
  const std::string against =
      "the stapled OCSP response does not verify against the issuer "
      "CN=Staple CA: ";
  const std::vector<Row> rows = {
      {"signed by another CA",
       mint_response(*pki_, {.signer = Minted::Signer::other_ca}), against},
      {"signed by a certificate of the CA not meant for OCSP",
       mint_response(*pki_, {.signer = Minted::Signer::plain_responder}),
       against},
      {"about another certificate",
       mint_response(*pki_, {.about_other_leaf = true}),
       "the stapled OCSP response does not name the leaf "
       "(CN=www.example.test)"},
      {"not a response", "\x30\x03\x0a\x01\x00garbage",
       "the stapled OCSP response cannot be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each staple here is judged at the unshifted clock with the CA sent, so only the response
    // itself can make the chain untrusted.
    const ChainJudgement j = judge(row.staple);
    EXPECT_EQ(certcheck::chain_status_name(j.status), "untrusted");
    ASSERT_FALSE(j.problems.empty());
    // The comparison uses a prefix, so the problem text may carry any OpenSSL detail after the
    // expected start.
    EXPECT_EQ(j.problems.front().text.substr(0, row.problem.size()),
              row.problem);
  }
}

TEST_F(OcspStapleTest, NoStatusAndNoStapleAreNotesAlone) {
  // A trylater answer carries no certificate status, so it leaves the chain valid and only adds a
  // note.
  const ChainJudgement later = judge(try_later());
  EXPECT_EQ(certcheck::chain_status_name(later.status), "valid");
  EXPECT_EQ(joined(later.notes),
            "OCSP staple: no status, the responder answered trylater");

  // A must-staple leaf with no staple is reported in a note, not as a problem, and the status
  // stays valid.
  const ChainJudgement must = judge(std::nullopt, true);
  EXPECT_EQ(certcheck::chain_status_name(must.status), "valid");
  EXPECT_EQ(joined(must.notes),
            "must-staple, but no OCSP response was stapled");
  EXPECT_TRUE(certcheck::must_staple(pki_->must_leaf.get()));
  EXPECT_FALSE(certcheck::must_staple(pki_->leaf.get()));

  // A leaf that does not ask, and a staple never asked for (a file), say
  // nothing.
  EXPECT_TRUE(judge(std::nullopt).notes.empty());
  // This request is built by hand with staple_asked left unset. Even with the must-staple leaf,
  // that yields no notes.
  const StorePtr store(X509_STORE_new());
  X509_STORE_add_cert(store.get(), pki_->root.get());
  ChainRequest file;
  file.presented = {pki_->must_leaf.get(), pki_->ca.get()};
  file.anchors = {store.get(), 1};
  file.at.now = pki_->now;
  EXPECT_TRUE(certcheck::judge_chain(file).notes.empty());
}

TEST_F(OcspStapleTest, WithoutTheIssuerTheStatusIsReadButNotChecked) {
  // Without the CA on the path the chain is incomplete. The staple's status is still read, and a
  // note says its signature went unchecked.
  const ChainJudgement j =
      judge(mint_response(*pki_, {}), false, 0, /*send_ca=*/false);
  EXPECT_EQ(certcheck::chain_status_name(j.status), "incomplete");
  EXPECT_EQ(joined(j.notes),
            "OCSP staple: good, next update " + at(7 * kDay) +
                "; its signature is not checked, as the issuer is not on "
                "the path");
}

}  // namespace
