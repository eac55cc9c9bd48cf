// Keys, certificates and PEM files minted at run time for the tests, the
// fuzz seeds, the benchmarks and the quick-start example.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "certcheck/openssl_ptr.h"
#include "certcheck/pem_loader.h"

namespace test_pki {

using certcheck::KeyPtr;
using certcheck::X509Ptr;

constexpr long kDay = 24 * 60 * 60;

// make_key returns a fresh EC P-256 key.
KeyPtr make_key();

// make_rsa_key returns a fresh RSA key of that many bits.
KeyPtr make_rsa_key(unsigned bits = 2048);

// make_curve_key returns a fresh EC key on the named curve ("P-192").
KeyPtr make_curve_key(const char* curve);

struct CertParams {
  std::string subject = "ee";          // the common name
  int subject_type = MBSTRING_ASC;     // or an ASN.1 type, whose bytes are kept
  const X509* issuer = nullptr;        // null: self-signed
  EVP_PKEY* key = nullptr;             // the subject's key
  EVP_PKEY* issuer_key = nullptr;      // null: signed with key
  bool is_ca = false;                  // basicConstraints CA:TRUE (critical)
  bool basic_constraints = true;       // false: no basicConstraints at all
  std::string key_usage{};             // e.g. "keyCertSign,cRLSign"; "" none
  long not_before = -kDay;             // seconds from now
  long not_after = 365 * kDay;         // seconds from now
  std::string raw_not_before{};        // GeneralizedTime text, used verbatim
  std::string raw_not_after{};         // when not empty
  long serial = 1;
  std::string subject_alt_name{};  // e.g. "DNS:a.test,IP:127.0.0.1"; "" none
  std::string ca_issuers{};        // an AIA caIssuers URI; "" none
  std::string extended_key_usage{};  // e.g. "clientAuth"; "" none
  std::string tls_feature{};  // e.g. "status_request" (must staple); "" none
  const EVP_MD* digest = nullptr;  // the signature's; null: SHA-256
};

struct CrlParams {
  const X509* issuer = nullptr;  // whose subject is the CRL's issuer
  EVP_PKEY* issuer_key = nullptr;  // signs it
  long this_update = -kDay;        // seconds from now
  long next_update = 7 * kDay;     // seconds from now
  bool has_next_update = true;     // false: no nextUpdate at all
  std::string raw_this_update{};   // GeneralizedTime text, used verbatim
  std::string raw_next_update{};   // when not empty
  long number = 1;                 // the CRL number; 0: no extension
  long revoked_serial = 0;         // a revoked certificate's serial; 0: none
};

// make_crl mints and signs the CRL that params describe.
certcheck::CrlPtr make_crl(const CrlParams& params);
std::string crl_to_pem(const X509_CRL* crl);
std::string crl_to_der(const X509_CRL* crl);

// generalized_time is the GeneralizedTime text (YYYYMMDDHHMMSSZ) of the
// moment t; iso_time is the same moment as YYYY-MM-DDTHH:MM:SSZ.
std::string generalized_time(std::time_t t);
std::string iso_time(std::time_t t);

// make_cert mints and signs the certificate that params describe.
X509Ptr make_cert(const CertParams& params);

std::string to_pem(const X509* cert);
std::string to_der(const X509* cert);
std::string key_to_pem(EVP_PKEY* key);

// to_trusted_pem returns the certificate as a "TRUSTED CERTIFICATE" block
// that trusts it for TLS servers.
std::string to_trusted_pem(const X509* cert);

// to_pkcs7 returns a PKCS#7 SignedData without signers holding the certs
// and the CRLs, as DER or as a PEM "PKCS7" block.
std::string to_pkcs7(const std::vector<const X509*>& certs, bool pem,
                     const std::vector<const X509_CRL*>& crls = {});

// How to_pkcs12 protects a file.
struct Pkcs12Protection {
  const char* password = "";  // null: no password at all
  bool legacy = false;        // RC2-40 for certificates, 3DES for the key
  bool mac = true;
  int iterations = 0;      // of the encryptions' key derivation; 0: default
  int mac_iterations = 0;  // of the MAC's; 0: one, as PKCS12_create has it
};

// to_pkcs12 returns the DER of a PKCS#12 file with the key (none when null),
// its certificate and the CA certificates, in that order.
std::string to_pkcs12(EVP_PKEY* key, const X509* cert, const std::vector<const X509*>& cas,
                      const Pkcs12Protection& protection);

// every_form returns, by file name, a valid and an expired certificate (good
// then old, both of key) in each form the report reads: UTF-16 BE and LE,
// PKCS#7 in DER and PEM, PKCS#12 without a password and in the legacy
// ciphers, TRUSTED CERTIFICATE blocks, and one DER file for each.
std::vector<std::pair<std::string, std::string>> every_form(const X509* good, const X509* old,
                                                            EVP_PKEY* key);

// utf16 returns the text as UTF-16 with a byte order mark.
std::string utf16(const std::string& ascii, bool big_endian);

// write_file writes the bytes to the path, replacing any file there and
// making the directories above it.
void write_file(const std::string& path, const std::string& bytes);

// A self-signed root, an intermediate it issued and a leaf the intermediate
// issued, plus a leaf the root issued directly.
struct Chain {
  KeyPtr root_key, intermediate_key, leaf_key;
  X509Ptr root, intermediate, leaf, root_leaf;
};
Chain make_chain();

// make_bundle returns the PEM text of n distinct certificates issued by the
// issuer, all sharing one key so that minting stays cheap; named gives each
// a server's subjectAltName of two DNS names and two IP addresses.
std::string make_bundle(int n, const X509* issuer, EVP_PKEY* issuer_key, bool named = false);

// list_of returns a CertificateList holding new references to the certs.
certcheck::CertificateList list_of(std::initializer_list<const X509*> certs);

// replace_all replaces every occurrence of from in the text, left to right.
std::string replace_all(std::string text, const std::string& from,
                        const std::string& to);

// crlf gives the text CR LF line ends.
std::string crlf(const std::string& text);

// to_base64 encodes the bytes on one line, as a Kubernetes Secret keeps them.
std::string to_base64(const std::string& bytes);

// relabel gives every BEGIN and END line of the PEM text the label instead
// of CERTIFICATE.
std::string relabel(const std::string& pem, const std::string& label);

// damage overwrites the middle character of the PEM text, so that its base64
// no longer decodes.
std::string damage(std::string pem);

// encrypted gives the PEM text's first block the headers of an encrypted
// block, so that reading it would ask for a pass phrase.
std::string encrypted(const std::string& pem);

// without_final_newline drops the last character of the PEM text, as a file
// saved without a final line break has it.
std::string without_final_newline(std::string pem);

// verify_failure_text is the line zarncertutil's verify writes when
// X509_verify_cert returns 0 with the error code.
std::string verify_failure_text(int code);

// make_root_bundle returns the PEM text of n distinct self-signed CA
// certificates that share one key.
std::string make_root_bundle(int n, EVP_PKEY* key);

}  // namespace test_pki
