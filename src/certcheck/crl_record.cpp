/*
 * Turns a decoded CRL into a CertificateRecord for the report. der_crl decodes it and measures its
 * length, judge_crl_dates judges thisUpdate and nextUpdate as a certificate's dates, and
 * crl_signature_note checks its signature against the anchors' store. make_crl_record joins them:
 * a failing signature overrides whatever status the dates gave, while the other outcomes only add
 * to the error or the notes.
 */
#include "certcheck/crl_record.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include "certcheck/date_check.h"

namespace certcheck {
namespace {

// ASN1_INTEGER is ASN1_TIME to the compiler (both are ASN1_STRING), so it
// has its own deleter rather than an overload of OpenSslFree.
struct IntegerFree {
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
};
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, IntegerFree>;

// A CRL's dates as a certificate's are judged, thisUpdate for notBefore
// and nextUpdate for notAfter; without nextUpdate, thisUpdate alone.
RecordStatus judge_crl_dates(const X509_CRL* crl, const JudgingTime& at) {
  const ASN1_TIME* this_update = X509_CRL_get0_lastUpdate(crl);
  const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl);
  if (next_update != nullptr) {
    return record_status(
        judge_dates(this_update, next_update, at.now, at.crl_window_seconds));
  }
  // X509_cmp_time takes a non-const time_t pointer, hence the local copy of at.now.
  std::time_t now = at.now;
  const int before = X509_cmp_time(this_update, &now);
  if (before == 0) {
    return RecordStatus::bad_time;
  }
  // With no nextUpdate the CRL can never be expired or expiring: a readable thisUpdate after now
  // gives not_yet_valid, and one at or before it gives valid.
  return before == 1 ? RecordStatus::not_yet_valid : RecordStatus::valid;
}

void add_error(CertificateRecord& r, std::string_view text) {
  // Errors are joined with "; ", so a CRL without nextUpdate whose signature fails reads "no
  // nextUpdate; signature does not verify against ...".
  if (r.error) {
    *r.error += "; ";
    r.error->append(text);
  } else {
    r.error = std::string(text);
  }
}

}  // namespace

CrlPtr der_crl(std::string_view der, size_t& used) {
  used = 0;
  if (der.empty() || der.size() > static_cast<size_t>(INT_MAX)) {
    return nullptr;
  }
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  if (crl) {
    // used counts only the bytes d2i consumed. For a 900-byte CRL followed by 100 other bytes it
    // is 900, and the caller digests just those 900.
    used = static_cast<size_t>(p - start);
  }
  return crl;
}

CrlSignatureNote crl_signature_note(const X509_CRL* crl, X509_STORE* anchors) {
  if (anchors == nullptr) {
    return {CrlSignature::not_checked, "signature not checked"};
  }
  const StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), anchors, nullptr, nullptr) != 1) {
    return {CrlSignature::not_checked, "signature not checked"};
  }
  // The lookup may find nothing, and says so on the error queue.
  ERR_set_mark();
  // Gives every certificate in the store whose subject is the CRL's issuer, so several anchors of
  // one name are each tried in turn.
  const X509StackPtr named(
      X509_STORE_CTX_get1_certs(ctx.get(), X509_CRL_get_issuer(crl)));
  ERR_pop_to_mark();
  if (!named || sk_X509_num(named.get()) == 0) {
    return {CrlSignature::no_issuer,
            "signature not checked: issuer not among the anchors"};
  }
  auto* mutable_crl = const_cast<X509_CRL*>(crl);
  std::string name;
  for (int i = 0; i < sk_X509_num(named.get()); ++i) {
    const X509* anchor = sk_X509_value(named.get(), i);
    name = name_text(X509_get_subject_name(anchor)).value_or("-");
    EVP_PKEY* key = X509_get0_pubkey(anchor);
    ERR_set_mark();
    const bool verified =
        key != nullptr && X509_CRL_verify(mutable_crl, key) == 1;
    ERR_pop_to_mark();
    if (verified) {
      return {CrlSignature::verified, "signature checked against " + name};
    }
  }
  // On failure the text names the last anchor tried, which is the only one when the issuer's name
  // is unique among the anchors.
  return {CrlSignature::fails, "signature does not verify against " + name};
}

CertificateRecord make_crl_record(const X509_CRL* crl, std::string_view der,
                                  const JudgingTime& at, X509_STORE* anchors) {
  CertificateRecord r;
  r.scope = Scope::crl;
  r.status = judge_crl_dates(crl, at);
  if (const std::optional<DateText> d =
          date_text(X509_CRL_get0_lastUpdate(crl))) {
    r.not_before = d->text;
    r.not_before_seconds = d->seconds;
  }
  if (const std::optional<DateText> d =
          date_text(X509_CRL_get0_nextUpdate(crl))) {
    r.not_after = d->text;
    r.not_after_seconds = d->seconds;
    r.days_left = days_until(d->seconds, at.now);
  }
  r.subject = name_text(X509_CRL_get_issuer(crl));
  int critical = 0;
  // critical receives the extension's flag and is not used further; IntegerPtr frees the decoded
  // number once serial_text has read it.
  const IntegerPtr number(static_cast<ASN1_INTEGER*>(
      X509_CRL_get_ext_d2i(crl, NID_crl_number, &critical, nullptr)));
  if (number) {
    r.serial = serial_text(number.get());
  }
  r.sha256 = sha256_text(der);
  if (X509_CRL_get0_nextUpdate(crl) == nullptr) {
    add_error(r, "no nextUpdate");
  }
  CrlSignatureNote signature = crl_signature_note(crl, anchors);
  switch (signature.outcome) {
    case CrlSignature::fails:
      r.status = RecordStatus::untrusted;
      r.signature_verified = false;
      add_error(r, signature.text);
      break;
    case CrlSignature::no_issuer:
      // An issuer absent from the anchors leaves the date status as it was and signature_verified
      // empty.
      add_error(r, signature.text);
      break;
    case CrlSignature::verified:
      r.signature_verified = true;
      r.notes.push_back(std::move(signature.text));
      break;
    case CrlSignature::not_checked:
      r.notes.push_back(std::move(signature.text));
      break;
  }
  return r;
}

}  // namespace certcheck
