/*
 * Builds test keys, certificates and CRLs with OpenSSL and encodes them. make_cert is the core:
 * make_chain combines its output into a root, an intermediate and two leaves, and make_bundle and
 * make_root_bundle call it repeatedly. The to_* functions encode objects as PEM, DER, PKCS#7 or
 * PKCS#12 without taking them over. The text helpers (utf16, crlf, relabel, damage, encrypted)
 * reshape encoded output for tests of unusual or malformed input. Each OpenSSL failure goes
 * through check, which throws std::runtime_error naming the step.
 */
#include "support/test_pki.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "certcheck/pkcs12_reader.h"

namespace test_pki {
namespace {

// Turns a failed step into an exception, for example "test_pki: X509_sign failed".
void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test_pki: ") + what + " failed");
  }
}

// The DER encoding of an object, by its i2d function.
template <typename T>
std::string der_of(const T* object, int (*i2d)(const T*, unsigned char**), const char* what) {
  // With a null output pointer, i2d allocates the buffer itself, so the bytes are copied out and
  // the buffer is freed with OPENSSL_free.
  unsigned char* der = nullptr;
  const int len = i2d(object, &der);
  check(len > 0, what);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

// A stack of the certificates, which stay the caller's.
certcheck::BorrowedX509Stack borrowed_stack(const std::vector<const X509*>& certs) {
  // sk_X509_push takes no reference on the certificates, so they must outlive the stack.
  certcheck::BorrowedX509Stack stack(sk_X509_new_null());
  check(stack != nullptr, "sk_X509_new_null");
  for (const X509* cert : certs) {
    check(sk_X509_push(stack.get(), const_cast<X509*>(cert)) > 0, "sk_X509_push");
  }
  return stack;
}

void add_ext(X509* cert, const X509* issuer, int nid, const std::string& value) {
  // nodb means no config database. set_ctx gives the extension code the issuer and subject
  // certificates, which the "hash" and "keyid:always" values need to derive key identifiers.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, const_cast<X509*>(issuer), cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext stores a copy of the extension, so the local one is freed afterwards.
  check(X509_add_ext(cert, ext, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(ext);
}

// An empty raw means offset seconds from now, so -86400 is a day before now. Otherwise raw is
// stored without checks as GeneralizedTime text, which lets malformed times be built.
void set_time(X509* cert, bool before, long offset, const std::string& raw) {
  ASN1_TIME* t = nullptr;
  if (raw.empty()) {
    t = X509_time_adj_ex(nullptr, 0, offset, nullptr);
  } else {
    t = ASN1_STRING_type_new(V_ASN1_GENERALIZEDTIME);
    check(t != nullptr &&
              ASN1_STRING_set(t, raw.data(), static_cast<int>(raw.size())) == 1,
          "ASN1_STRING_set");
  }
  // t can only be null here through X509_time_adj_ex, because the raw branch checks its own
  // result.
  check(t != nullptr, "X509_time_adj_ex");
  // The set1 setters copy the time, so t is freed whether or not setting succeeded.
  const int ok = before ? X509_set1_notBefore(cert, t) : X509_set1_notAfter(cert, t);
  ASN1_TIME_free(t);
  check(ok == 1, "X509_set1_notBefore/After");
}

// A CRL's time: offset seconds from now, or the GeneralizedTime text.
certcheck::Asn1TimePtr crl_time(long offset, const std::string& raw) {
  // Makes the same choice as set_time, but returns the time owned so the CRL setters can copy it.
  certcheck::Asn1TimePtr t;
  if (raw.empty()) {
    t.reset(X509_time_adj_ex(nullptr, 0, offset, nullptr));
  } else {
    t.reset(ASN1_STRING_type_new(V_ASN1_GENERALIZEDTIME));
    check(t && ASN1_STRING_set(t.get(), raw.data(), static_cast<int>(raw.size())) == 1,
          "ASN1_STRING_set");
  }
  check(t != nullptr, "X509_time_adj_ex");
  return t;
}

// mem_text returns what was written to a memory BIO.
std::string mem_text(BIO* bio) {
  char* data = nullptr;
  // data points into the BIO's own buffer, so it is copied into the string before the caller frees
  // the BIO.
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace

namespace {

// iso gives the YYYY-MM-DDTHH:MM:SSZ form; otherwise the YYYYMMDDHHMMSSZ form of GeneralizedTime
// is used. Both fit in 32 bytes.
std::string utc_text(std::time_t t, bool iso) {
  std::tm tm{};
  OPENSSL_gmtime(&t, &tm);
  char text[32];
  if (iso) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  } else {
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &tm);
  }
  return text;
}

}  // namespace

std::string generalized_time(std::time_t t) { return utc_text(t, false); }

std::string iso_time(std::time_t t) { return utc_text(t, true); }

KeyPtr make_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

KeyPtr make_rsa_key(unsigned bits) {
  KeyPtr key(EVP_RSA_gen(bits));
  check(key != nullptr, "EVP_RSA_gen");
  return key;
}

KeyPtr make_curve_key(const char* curve) {
  KeyPtr key(EVP_EC_gen(curve));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Signs a version 3 certificate whose subject is a single CN entry. With a null issuer, the
// certificate supplies its own issuer name and extension context, and it is signed with its own
// key unless issuer_key is set.
X509Ptr make_cert(const CertParams& params) {
  X509Ptr cert(X509_new());
  check(cert != nullptr && params.key != nullptr, "X509_new");
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), params.serial);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "CN", params.subject_type,
      reinterpret_cast<const unsigned char*>(params.subject.c_str()), -1, -1, 0);
  const X509* issuer = params.issuer != nullptr ? params.issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  // not_before and not_after are offsets in seconds from now unless the raw texts are given.
  set_time(cert.get(), true, params.not_before, params.raw_not_before);
  set_time(cert.get(), false, params.not_after, params.raw_not_after);
  X509_set_pubkey(cert.get(), params.key);
  // When basic_constraints is false, the extension is left out entirely, so a certificate with
  // neither CA:TRUE nor CA:FALSE can be built.
  if (params.basic_constraints) {
    add_ext(cert.get(), issuer, NID_basic_constraints,
            params.is_ca ? "critical,CA:TRUE" : "CA:FALSE");
  }
  if (!params.key_usage.empty()) {
    // Key usage is always marked critical. key_usage holds comma-separated names such as
    // "keyCertSign,cRLSign".
    add_ext(cert.get(), issuer, NID_key_usage, "critical," + params.key_usage);
  }
  if (!params.subject_alt_name.empty()) {
    add_ext(cert.get(), issuer, NID_subject_alt_name, params.subject_alt_name);
  }
  if (!params.ca_issuers.empty()) {
    // ca_issuers is one URI, written as a single caIssuers access description.
    add_ext(cert.get(), issuer, NID_info_access, "caIssuers;URI:" + params.ca_issuers);
  }
  if (!params.extended_key_usage.empty()) {
    add_ext(cert.get(), issuer, NID_ext_key_usage, params.extended_key_usage);
  }
  if (!params.tls_feature.empty()) {
    add_ext(cert.get(), issuer, NID_tlsfeature, params.tls_feature);
  }
  // This follows X509_set_pubkey because "hash" is derived from the public key. keyid:always makes
  // creation fail if the issuer lacks a subject key identifier, and every certificate made here
  // has one; a self-issued certificate gets no authority key identifier.
  add_ext(cert.get(), issuer, NID_subject_key_identifier, "hash");
  if (params.issuer != nullptr) {
    add_ext(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  }
  // The digest defaults to SHA-256.
  EVP_PKEY* signer = params.issuer_key != nullptr ? params.issuer_key : params.key;
  const EVP_MD* digest =
      params.digest != nullptr ? params.digest : EVP_sha256();
  check(X509_sign(cert.get(), signer, digest) > 0, "X509_sign");
  return cert;
}

std::string to_pem(const X509* cert) {
  certcheck::BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), const_cast<X509*>(cert)) == 1,
        "PEM_write_bio_X509");
  return mem_text(bio.get());
}

std::string to_der(const X509* cert) { return der_of(cert, i2d_X509, "i2d_X509"); }

certcheck::CrlPtr make_crl(const CrlParams& params) {
  certcheck::CrlPtr crl(X509_CRL_new());
  // Version value 1 is a v2 CRL, which is needed for the CRL number extension.
  check(crl && X509_CRL_set_version(crl.get(), 1) == 1, "X509_CRL_new");
  check(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(params.issuer)) == 1,
        "X509_CRL_set_issuer_name");
  // crl_time's temporary is freed at the end of the statement, and the setter keeps its own copy.
  check(X509_CRL_set1_lastUpdate(crl.get(), crl_time(params.this_update, params.raw_this_update).get()) == 1,
        "X509_CRL_set1_lastUpdate");
  if (params.has_next_update) {
    check(X509_CRL_set1_nextUpdate(crl.get(), crl_time(params.next_update, params.raw_next_update).get()) == 1,
          "X509_CRL_set1_nextUpdate");
  }
  // A revoked_serial of 0 means none, so serial 0 cannot be revoked this way. The revocation date
  // is the CRL's lastUpdate.
  if (params.revoked_serial != 0) {
    // add0 hands revoked over to the CRL, while set_serialNumber copies serial, so only serial is
    // freed here.
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    check(revoked && serial && ASN1_INTEGER_set(serial, params.revoked_serial) == 1 &&
              X509_REVOKED_set_serialNumber(revoked, serial) == 1 &&
              X509_REVOKED_set_revocationDate(revoked, const_cast<ASN1_TIME*>(X509_CRL_get0_lastUpdate(crl.get()))) == 1 &&
              X509_CRL_add0_revoked(crl.get(), revoked) == 1,
          "X509_CRL_add0_revoked");
    ASN1_INTEGER_free(serial);
  }
  // A number of 0 means no CRL number extension. add1_ext_i2d encodes its own copy, so number is
  // freed afterwards.
  if (params.number != 0) {
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    check(number && ASN1_INTEGER_set(number, params.number) == 1 &&
              X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, number, 0, 0) == 1,
          "X509_CRL_add1_ext_i2d");
    ASN1_INTEGER_free(number);
  }
  // Sorting puts the revoked entries in order before the signature covers their encoding.
  check(X509_CRL_sort(crl.get()) == 1 && X509_CRL_sign(crl.get(), params.issuer_key, EVP_sha256()) > 0,
        "X509_CRL_sign");
  return crl;
}

std::string crl_to_pem(const X509_CRL* crl) {
  certcheck::BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509_CRL(bio.get(), const_cast<X509_CRL*>(crl)) == 1, "PEM_write_bio_X509_CRL");
  return mem_text(bio.get());
}

std::string crl_to_der(const X509_CRL* crl) { return der_of(crl, i2d_X509_CRL, "i2d_X509_CRL"); }

// The key is written unencrypted, with no cipher and no password.
std::string key_to_pem(EVP_PKEY* key) {
  certcheck::BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0,
                                        nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return mem_text(bio.get());
}

// PEM_write_bio_X509_AUX writes a TRUSTED CERTIFICATE block that carries the trust settings.
// Working on a copy leaves the caller's certificate without the added server-auth trust.
std::string to_trusted_pem(const X509* cert) {
  X509Ptr copy(X509_dup(const_cast<X509*>(cert)));
  check(copy && X509_add1_trust_object(copy.get(), OBJ_nid2obj(NID_server_auth)) == 1,
        "X509_add1_trust_object");
  certcheck::BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509_AUX(bio.get(), copy.get()) == 1, "PEM_write_bio_X509_AUX");
  return mem_text(bio.get());
}

std::string to_pkcs7(const std::vector<const X509*>& certs, bool pem,
                     const std::vector<const X509_CRL*>& crls) {
  // Signed-data with empty data content and no signers, used only to carry certificates and CRLs.
  certcheck::Pkcs7Ptr p7(PKCS7_new());
  check(p7 && PKCS7_set_type(p7.get(), NID_pkcs7_signed) == 1 &&
            PKCS7_content_new(p7.get(), NID_pkcs7_data) == 1,
        "PKCS7_set_type");
  for (const X509* cert : certs) {
    check(PKCS7_add_certificate(p7.get(), const_cast<X509*>(cert)) == 1, "PKCS7_add_certificate");
  }
  for (const X509_CRL* crl : crls) {
    check(PKCS7_add_crl(p7.get(), const_cast<X509_CRL*>(crl)) == 1,
          "PKCS7_add_crl");
  }
  // pem selects PEM text, as in bundle.p7b; otherwise raw DER is returned, as in bundle.p7c.
  if (pem) {
    certcheck::BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PKCS7(bio.get(), p7.get()) == 1, "PEM_write_bio_PKCS7");
    return mem_text(bio.get());
  }
  return der_of(p7.get(), i2d_PKCS7, "i2d_PKCS7");
}

std::string to_pkcs12(EVP_PKEY* key, const X509* cert, const std::vector<const X509*>& cas,
                      const Pkcs12Protection& protection) {
  // RC2 lives in the legacy provider, which the reader loads the same way.
  check(!protection.legacy || certcheck::load_legacy_provider(), "OSSL_PROVIDER_load(legacy)");
  const certcheck::BorrowedX509Stack ca = borrowed_stack(cas);
  // Legacy protection uses 3DES for the key and 40-bit RC2 for the certificates. A nid of 0 lets
  // PKCS12_create choose its defaults.
  const int key_nid = protection.legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
  const int cert_nid = protection.legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
  // "zcu" is the friendly name. When mac is false, -1 is passed as the MAC iteration count, which
  // makes PKCS12_create leave the MAC out.
  const certcheck::Pkcs12Ptr p12(PKCS12_create(protection.password, "zcu", key, const_cast<X509*>(cert),
                                               ca.get(), key_nid, cert_nid, protection.iterations,
                                               protection.mac ? protection.mac_iterations : -1, 0));
  check(p12 != nullptr, "PKCS12_create");
  return der_of(p12.get(), i2d_PKCS12, "i2d_PKCS12");
}

std::vector<std::pair<std::string, std::string>> every_form(const X509* good, const X509* old,
                                                            EVP_PKEY* key) {
  // Both certificates appear in each form: the PEM pair as UTF-16 in both byte orders, PKCS#7 as
  // DER and PEM, PKCS#12 with default and with legacy protection, each certificate alone as DER,
  // and both as trusted PEM.
  const std::string pem = to_pem(good) + to_pem(old);
  return {
      {"be.pem", utf16(pem, true)},
      {"der.p7c", to_pkcs7({good, old}, false)},
      {"empty.p12", to_pkcs12(key, good, {old}, {})},
      {"good.der", to_der(good)},
      {"le.pem", utf16(pem, false)},
      {"legacy.p12", to_pkcs12(key, good, {old}, {.legacy = true})},
      {"old.cer", to_der(old)},
      {"pem.p7b", to_pkcs7({good, old}, true)},
      {"trusted.crt", to_trusted_pem(good) + to_trusted_pem(old)},
  };
}

std::string utf16(const std::string& ascii, bool big_endian) {
  // After the byte order mark, each byte becomes the low half of a code unit. For example, "A"
  // becomes FE FF 00 41 big-endian or FF FE 41 00 little-endian.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char ch : ascii) {
    out += big_endian ? std::string{'\0', ch} : std::string{ch, '\0'};
  }
  return out;
}

void write_file(const std::string& path, const std::string& bytes) {
  // Missing parent directories are created, so a path such as dir/pem/000000.pem needs no setup.
  // Any existing file is replaced, not appended to.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked after writing, so a file that could not be opened or fully written
  // throws.
  check(static_cast<bool>(out), "write_file");
}

Chain make_chain() {
  // Root and intermediate are CAs. leaf is issued by the intermediate and root_leaf directly by
  // the root, and both use leaf_key. Serials 2, 3 and 4 keep the issuer-serial pairs distinct,
  // while the root keeps the default serial.
  Chain c;
  c.root_key = make_key();
  c.intermediate_key = make_key();
  c.leaf_key = make_key();
  c.root = make_cert({.subject = "root",
                      .key = c.root_key.get(),
                      .is_ca = true,
                      .key_usage = "keyCertSign,cRLSign"});
  c.intermediate = make_cert({.subject = "ca",
                              .issuer = c.root.get(),
                              .key = c.intermediate_key.get(),
                              .issuer_key = c.root_key.get(),
                              .is_ca = true,
                              .key_usage = "keyCertSign,cRLSign",
                              .serial = 2});
  c.leaf = make_cert({.subject = "ee",
                      .issuer = c.intermediate.get(),
                      .key = c.leaf_key.get(),
                      .issuer_key = c.intermediate_key.get(),
                      .serial = 3});
  c.root_leaf = make_cert({.subject = "ee-root",
                           .issuer = c.root.get(),
                           .key = c.leaf_key.get(),
                           .issuer_key = c.root_key.get(),
                           .serial = 4});
  return c;
}

std::string make_bundle(int n, const X509* issuer, EVP_PKEY* issuer_key, bool named) {
  KeyPtr key = make_key();
  std::string pem;
  for (int i = 0; i < n; ++i) {
    const std::string host = "bundle-" + std::to_string(i) + ".example.test";
    X509Ptr cert = make_cert({.subject = "bundle-" + std::to_string(i),
                              .issuer = issuer,
                              .key = key.get(),
                              .issuer_key = issuer_key,
                              .serial = 1000 + i,
                              .subject_alt_name = named ? "DNS:" + host + ",DNS:www." + host +
                                                              ",IP:192.0.2.1,IP:2001:db8::1"
                                                        : ""});
    pem += to_pem(cert.get());
  }
  return pem;
}


// X509_up_ref gives the list its own reference to each certificate, so the caller keeps theirs.
certcheck::CertificateList list_of(std::initializer_list<const X509*> certs) {
  certcheck::CertificateList list;
  for (const X509* c : certs) {
    X509* x = const_cast<X509*>(c);
    X509_up_ref(x);
    list.emplace_back(x);
  }
  return list;
}

std::string replace_all(std::string text, const std::string& from,
                        const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not
  // replaced again, as when crlf turns "\n" into "\r\n".
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string crlf(const std::string& text) { return replace_all(text, "\n", "\r\n"); }

std::string to_base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 padded bytes for every 3 input bytes, plus a NUL: 5 bytes need
  // 4*((5+2)/3)+1 = 9. The result is cut to the returned length, which drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string relabel(const std::string& pem, const std::string& label) {
  // Only the ends of the BEGIN and END lines change, so a label of "X509 CRL" gives "-----BEGIN
  // X509 CRL-----".
  return replace_all(pem, " CERTIFICATE-----", " " + label + "-----");
}

std::string damage(std::string pem) {
  // In a certificate's PEM, the middle byte falls inside the base64 body, and '!' is not a base64
  // character.
  pem[pem.size() / 2] = '!';
  return pem;
}

std::string encrypted(const std::string& pem) {
  // The two headers go right after the BEGIN line and are followed by the blank line that
  // separates headers from the body.
  const size_t body = pem.find('\n') + 1;
  return pem.substr(0, body) +
         "Proc-Type: 4,ENCRYPTED\n"
         "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
         pem.substr(body);
}

// Drops the last character, which for to_pem output is the final newline.
std::string without_final_newline(std::string pem) {
  pem.pop_back();
  return pem;
}

// Builds the failure text for an X509_V_ERR code, using OpenSSL's message for that code.
std::string verify_failure_text(int code) {
  return "X509_verify_cert returned 0, errorCode=" + std::to_string(code) +
         ", msg=" + X509_verify_cert_error_string(code);
}

// Makes n self-signed roots that share one key and carry serials 100 + i. zcu_mint's ca-bundle
// passes n - 1 and appends the leaf's own root.
std::string make_root_bundle(int n, EVP_PKEY* key) {
  std::string pem;
  for (int i = 0; i < n; ++i) {
    X509Ptr root = make_cert({.subject = "root-" + std::to_string(i),
                              .key = key,
                              .is_ca = true,
                              .key_usage = "keyCertSign",
                              .serial = 100 + i});
    pem += to_pem(root.get());
  }
  return pem;
}

}  // namespace test_pki
