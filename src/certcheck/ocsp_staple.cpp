#include "certcheck/ocsp_staple.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include "certcheck/chain_problems.h"
#include "certcheck/containers.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {
namespace {

// A response may be stamped a little ahead of the run's clock: the
// responder's clock and ours need not agree to the second.
constexpr std::time_t kSkewSeconds = 300;
// TLS Feature status_request (RFC 7633), the "must staple" of a leaf.
constexpr long kStatusRequest = 5;

std::string when(const ASN1_GENERALIZEDTIME* t) {
  const std::optional<DateText> d = date_text(t);
  return d ? d->text : std::string("an unreadable time");
}

const char* status_word(int status) {
  switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
      return "good";
    case V_OCSP_CERTSTATUS_REVOKED:
      return "revoked";
    default:
      return "unknown";
  }
}

// The reason of the newest error on the queue, with what it adds ("Verify
// error:unable to get local issuer certificate"); the queue is then emptied.
std::string error_reason() {
  const char* data = nullptr;
  int flags = 0;
  const unsigned long error = ERR_peek_last_error_data(&data, &flags);
  const char* text = error != 0 ? ERR_reason_error_string(error) : nullptr;
  std::string reason = text != nullptr ? text : "it does not verify";
  if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') {
    reason += std::string(" (") + data + ")";
  }
  ERR_clear_error();
  return reason;
}

// The single response about leaf: each CertID is compared under its own
// digest, as a responder may hash with SHA-1 or SHA-256. Without the
// issuer only the serial can be compared.
OCSP_SINGLERESP* single_for(OCSP_BASICRESP* basic, X509* leaf, X509* issuer) {
  for (int i = 0; i < OCSP_resp_count(basic); ++i) {
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic, i);
    const OCSP_CERTID* id = OCSP_SINGLERESP_get0_id(single);
    ASN1_OBJECT* digest = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (OCSP_id_get0_info(nullptr, &digest, nullptr, &serial,
                          const_cast<OCSP_CERTID*>(id)) != 1) {
      continue;
    }
    if (issuer == nullptr) {
      if (ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(leaf)) == 0) {
        return single;
      }
      continue;
    }
    const EVP_MD* md = EVP_get_digestbyobj(digest);
    const OcspCertIdPtr mine(md != nullptr ? OCSP_cert_to_id(md, leaf, issuer)
                                           : nullptr);
    if (mine && OCSP_id_cmp(mine.get(), id) == 0) {
      return single;
    }
  }
  ERR_clear_error();
  return nullptr;
}

// Why the response's signature does not hold, or empty when it does: it
// must be the issuer's own, or a responder's that the issuer certified for
// OCSP signing, that certificate valid at now. The issuer is the one
// anchor, so no other store is consulted.
std::optional<std::string> signature_fault(OCSP_BASICRESP* basic, X509* issuer,
                                           std::time_t now) {
  const StorePtr store(X509_STORE_new());
  const BorrowedX509Stack certs(sk_X509_new_null());
  if (!store || !certs || X509_STORE_add_cert(store.get(), issuer) != 1 ||
      sk_X509_push(certs.get(), issuer) <= 0) {
    ERR_clear_error();
    return "out of memory";
  }
  X509_VERIFY_PARAM* param = X509_STORE_get0_param(store.get());
  X509_VERIFY_PARAM_set_time(param, now);
  // The issuer may be an intermediate: it is trusted here for this alone.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  ERR_clear_error();
  if (OCSP_basic_verify(basic, certs.get(), store.get(), 0) > 0) {
    return std::nullopt;
  }
  return error_reason();
}

ChainProblem leaf_problem(ChainStatus status, int code, X509* leaf,
                          std::string text) {
  return {status, code, 0, subject_of(leaf), std::move(text)};
}

// The findings of a response that was read: its status, dates and
// signature.
void judge_basic(OCSP_BASICRESP* basic, X509* leaf, X509* issuer,
                 std::time_t now, StapleFindings& f) {
  OCSP_SINGLERESP* single = single_for(basic, leaf, issuer);
  if (single == nullptr) {
    f.notes.emplace_back("OCSP staple: it does not name the leaf");
    f.problems.push_back(
        leaf_problem(ChainStatus::untrusted, X509_V_OK, leaf,
                     "the stapled OCSP response does not name the leaf (" +
                         subject_of(leaf) + ")"));
    return;
  }
  int reason = OCSP_REVOKED_STATUS_NOSTATUS;
  ASN1_GENERALIZEDTIME* revoked_at = nullptr;
  ASN1_GENERALIZEDTIME* this_update = nullptr;
  ASN1_GENERALIZEDTIME* next_update = nullptr;
  const int status = OCSP_single_get0_status(single, &reason, &revoked_at,
                                             &this_update, &next_update);
  std::string note = std::string("OCSP staple: ") + status_word(status);
  std::string revocation;
  if (status == V_OCSP_CERTSTATUS_REVOKED) {
    revocation = " at " + when(revoked_at);
    if (reason != OCSP_REVOKED_STATUS_NOSTATUS) {
      revocation += std::string(" (") + OCSP_crl_reason_str(reason) + ")";
    }
    note += revocation;
  }
  note += next_update != nullptr ? ", next update " + when(next_update)
                                 : std::string(", no next update");
  if (issuer == nullptr) {
    note += "; its signature is not checked, as the issuer is not on the path";
  }
  f.notes.push_back(std::move(note));

  f.next_update = next_update != nullptr ? date_text(next_update)
                                         : std::optional<DateText>();
  if (status == V_OCSP_CERTSTATUS_REVOKED) {
    f.revoked = true;
    f.problems.push_back(leaf_problem(
        ChainStatus::revoked, X509_V_ERR_CERT_REVOKED, leaf,
        std::string(X509_verify_cert_error_string(X509_V_ERR_CERT_REVOKED)) +
            " at depth 0 (" + subject_of(leaf) +
            "): the stapled OCSP response says revoked" + revocation));
  }
  std::time_t ahead = now + kSkewSeconds;
  if (this_update != nullptr && X509_cmp_time(this_update, &ahead) > 0) {
    f.problems.push_back(leaf_problem(
        ChainStatus::untrusted, X509_V_OK, leaf,
        "the stapled OCSP response is not valid before " + when(this_update)));
  }
  std::time_t at = now;
  if (next_update != nullptr && X509_cmp_time(next_update, &at) < 0) {
    f.problems.push_back(
        leaf_problem(ChainStatus::expired, X509_V_OK, leaf,
                     "the stapled OCSP response is past its next update, " +
                         when(next_update)));
  }
  if (issuer != nullptr) {
    if (const auto fault = signature_fault(basic, issuer, now)) {
      f.problems.push_back(leaf_problem(
          ChainStatus::untrusted, X509_V_OK, leaf,
          "the stapled OCSP response does not verify against the issuer " +
              subject_of(issuer) + ": " + *fault));
    }
  }
}

}  // namespace

bool must_staple(X509* cert) {
  const TlsFeaturePtr features(static_cast<TLS_FEATURE*>(
      X509_get_ext_d2i(cert, NID_tlsfeature, nullptr, nullptr)));
  if (!features) {
    return false;
  }
  for (int i = 0; i < sk_ASN1_INTEGER_num(features.get()); ++i) {
    if (ASN1_INTEGER_get(sk_ASN1_INTEGER_value(features.get(), i)) ==
        kStatusRequest) {
      return true;
    }
  }
  return false;
}

StapleFindings judge_staple(const std::optional<std::string>& response,
                            bool asked, X509* leaf, X509* issuer,
                            const JudgingTime& at) {
  StapleFindings f;
  if (!response || response->empty()) {
    if (asked && must_staple(leaf)) {
      f.notes.emplace_back("must-staple, but no OCSP response was stapled");
    }
    return f;
  }
  const OcspResponsePtr parsed = parse_der(*response, d2i_OCSP_RESPONSE);
  if (!parsed) {
    ERR_clear_error();
    f.problems.push_back(leaf_problem(ChainStatus::untrusted, X509_V_OK, leaf,
                                      "the stapled OCSP response cannot be "
                                      "read"));
    return f;
  }
  const int answer = OCSP_response_status(parsed.get());
  if (answer != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    f.notes.push_back(std::string("OCSP staple: no status, the responder "
                                  "answered ") +
                      OCSP_response_status_str(answer));
    return f;
  }
  const OcspBasicPtr basic(OCSP_response_get1_basic(parsed.get()));
  if (!basic) {
    ERR_clear_error();
    f.problems.push_back(leaf_problem(ChainStatus::untrusted, X509_V_OK, leaf,
                                      "the stapled OCSP response cannot be "
                                      "read"));
    return f;
  }
  judge_basic(basic.get(), leaf, issuer, at.now, f);
  return f;
}

}  // namespace certcheck
