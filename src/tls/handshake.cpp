#include "tls/handshake.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace tls {
namespace {

// Every RSA signature, PSS and PKCS#1, for the probe that asks a server
// holding an ECDSA and an RSA certificate for the RSA one.
constexpr const char* kRsaSignatures =
    "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:"
    "rsa_pss_pss_sha256:rsa_pss_pss_sha384:rsa_pss_pss_sha512:"
    "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA224:RSA+SHA1";
// Every ECDSA and EdDSA signature, for the probe that asks a server whose
// preference gave its RSA certificate for the other one.
constexpr const char* kNotRsaSignatures =
    "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512:ed25519:ed448:ECDSA+SHA224:"
    "ECDSA+SHA1";
// Up to TLS 1.2 the suite, not the signature, picks the certificate, so the
// suites are narrowed to the same keys.
constexpr const char* kRsaSuites = "aRSA:@SECLEVEL=0";
constexpr const char* kNotRsaSuites = "aECDSA:@SECLEVEL=0";

// Narrows what the handshake offers to one family of keys; false when
// OpenSSL refuses the lists.
bool offer_only(SSL* ssl, Signatures signatures) {
  if (signatures == Signatures::any) {
    return true;
  }
  const bool rsa = signatures == Signatures::rsa;
  return SSL_set1_sigalgs_list(ssl, rsa ? kRsaSignatures : kNotRsaSignatures) ==
             1 &&
         SSL_set_cipher_list(ssl, rsa ? kRsaSuites : kNotRsaSuites) == 1;
}

// Whether the error says the peer's bytes were no TLS records at all.
bool not_tls(unsigned long error) {
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) {
    return false;
  }
  switch (ERR_GET_REASON(error)) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_UNEXPECTED_RECORD:
      return true;
    default:
      return false;
  }
}

// The reason of the first error on the queue, which is then emptied.
std::string error_reason() {
  const unsigned long error = ERR_peek_error();
  std::string reason;
  if (error != 0) {
    const char* text = ERR_reason_error_string(error);
    reason = text != nullptr ? text : "error " + std::to_string(error);
  }
  ERR_clear_error();
  return reason.empty() ? "unknown error" : reason;
}

}  // namespace

ClientContextPtr make_client_context(std::string& why) {
  ClientContextPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) {
    why = error_reason();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), 0);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  // Old servers must still be seen: legacy renegotiation and the like are
  // no risk to a client that sends nothing secret.
  SSL_CTX_set_options(
      context.get(),
      SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
  // A probe waits most of its time; its record buffers go back to the heap
  // meanwhile, so a thousand in flight stay small.
  SSL_CTX_set_mode(context.get(), SSL_MODE_RELEASE_BUFFERS);
  // Nothing is resumed: each probe sees the chain afresh.
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  // Every handshake asks for a stapled OCSP response; a server that has
  // none sends none, and the handshake goes on as before.
  if (SSL_CTX_set_tlsext_status_type(context.get(), TLSEXT_STATUSTYPE_ocsp) !=
      1) {
    why = error_reason();
    return nullptr;
  }
  // Every cipher suite, at security level 0: an old server must be seen.
  if (SSL_CTX_set_cipher_list(context.get(), "ALL:@SECLEVEL=0") != 1) {
    why = error_reason();
    return nullptr;
  }
  return context;
}

bool Handshake::start(SSL_CTX* context, const std::string& server_name,
                      Signatures signatures, std::string& why) {
  ssl_.reset(SSL_new(context));
  from_server_ = BIO_new(BIO_s_mem());
  to_server_ = BIO_new(BIO_s_mem());
  if (!ssl_ || from_server_ == nullptr || to_server_ == nullptr) {
    BIO_free(from_server_);
    BIO_free(to_server_);
    from_server_ = to_server_ = nullptr;
    why = error_reason();
    return false;
  }
  // An empty buffer means "wait for more", not the end of the stream.
  BIO_set_mem_eof_return(from_server_, -1);
  SSL_set_bio(ssl_.get(), from_server_, to_server_);
  SSL_set_connect_state(ssl_.get());
  if ((!server_name.empty() &&
       SSL_set_tlsext_host_name(ssl_.get(), server_name.c_str()) != 1) ||
      !offer_only(ssl_.get(), signatures)) {
    why = error_reason();
    return false;
  }
  return true;
}

void Handshake::put(std::string_view bytes) {
  if (!bytes.empty()) {
    BIO_write(from_server_, bytes.data(), static_cast<int>(bytes.size()));
  }
}

void Handshake::take_output(std::string& out) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(to_server_, &data);
  if (size > 0) {
    out.append(data, static_cast<size_t>(size));
    (void)BIO_reset(to_server_);
  }
}

HandshakeStep Handshake::advance(std::string& why) {
  const int status = SSL_do_handshake(ssl_.get());
  if (status == 1) {
    return HandshakeStep::done;
  }
  const int error = SSL_get_error(ssl_.get(), status);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    return HandshakeStep::more;
  }
  if (not_tls(ERR_peek_error())) {
    ERR_clear_error();
    why = "not a TLS server";
  } else {
    why = "handshake failed: " + error_reason();
  }
  return HandshakeStep::failed;
}

void Handshake::close_notify() {
  (void)SSL_shutdown(ssl_.get());
  ERR_clear_error();
}

std::vector<certcheck::X509Ptr> Handshake::chain() const {
  std::vector<certcheck::X509Ptr> out;
  // The client's stack holds the leaf too, in the order sent.
  STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl_.get());
  const int n = sent != nullptr ? sk_X509_num(sent) : 0;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    X509* cert = sk_X509_value(sent, i);
    if (X509_up_ref(cert) == 1) {
      out.emplace_back(cert);
    }
  }
  return out;
}

std::string Handshake::version() const { return SSL_get_version(ssl_.get()); }

std::optional<std::string> Handshake::stapled_ocsp() const {
  const unsigned char* bytes = nullptr;
  const long size = SSL_get_tlsext_status_ocsp_resp(ssl_.get(), &bytes);
  if (size <= 0 || bytes == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(bytes),
                     std::min(static_cast<size_t>(size), kMaxStaple));
}

std::string key_type(const X509* cert) {
  const EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr) {
    return "unknown";
  }
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      return "rsa";
    case EVP_PKEY_RSA_PSS:
      return "rsa-pss";
    case EVP_PKEY_EC:
      return "ecdsa";
    case EVP_PKEY_ED25519:
      return "ed25519";
    case EVP_PKEY_ED448:
      return "ed448";
    case EVP_PKEY_DSA:
      return "dsa";
    default:
      break;
  }
  const char* name = EVP_PKEY_get0_type_name(key);
  std::string text = name != nullptr ? name : "unknown";
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace tls
