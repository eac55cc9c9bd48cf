// What the report says of a certificate revocation list: its dates judged
// as a certificate's are, nextUpdate standing for notAfter, and its
// signature checked against the trust anchors when the run has some.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "certcheck/certificate_record.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {

// der_crl decodes the CRL at the start of der (bytes after it are ignored)
// and sets used to its length; null when the bytes are no CRL.
CrlPtr der_crl(std::string_view der, size_t& used);

// How a CRL's signature stands against the anchors.
enum class CrlSignature {
  not_checked,  // the run has no anchors
  no_issuer,    // no anchor has the CRL's issuer as its subject
  verified,     // the key of an anchor so named verifies it
  fails,        // no anchor so named verifies it
};

struct CrlSignatureNote {
  CrlSignature outcome = CrlSignature::not_checked;
  // "signature checked against CN=Example CA", "signature does not verify
  // against CN=Example CA", "signature not checked: issuer not among the
  // anchors", "signature not checked".
  std::string text;
};

// crl_signature_note checks the CRL's signature with the key of each anchor
// whose subject is the CRL's issuer; anchors may be null.
CrlSignatureNote crl_signature_note(const X509_CRL* crl, X509_STORE* anchors);

// make_crl_record describes the CRL as it stands at at.now; der is the CRL
// as read, which the digest covers. The record's scope is crl:
// - not_before is thisUpdate, not_after nextUpdate, days_left to nextUpdate;
// - subject is the CRL's issuer; issuer, self_signed and ca are empty;
// - serial is the CRL number extension, when there is one;
// - status: bad-time when a date cannot be read, not-yet-valid when
//   thisUpdate is after now, expired when nextUpdate is at or before it,
//   expiring when nextUpdate is less than at.crl_window_seconds away (the
//   CRLs' window, not the certificates'), else valid; a
//   CRL without nextUpdate is judged by thisUpdate alone and says "no
//   nextUpdate" in its error;
// - a signature that no anchor of its issuer's name verifies makes it
//   untrusted, whatever its dates, with that in its error; an issuer not
//   among the anchors is said in the error, and the status kept; a
//   signature checked, or not checked for want of anchors, is a note;
// - signature_verified is true when an anchor verified it, false when none
//   did, empty when none was tried.
CertificateRecord make_crl_record(const X509_CRL* crl, std::string_view der,
                                  const JudgingTime& at, X509_STORE* anchors);

}  // namespace certcheck
