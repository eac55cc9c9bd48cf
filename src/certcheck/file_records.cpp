#include "certcheck/file_records.h"

#include <openssl/pem.h>

#include <algorithm>
#include <string>
#include <utility>

#include "certcheck/base64.h"
#include "certcheck/certificate_fields.h"
#include "certcheck/containers.h"
#include "certcheck/crl_record.h"
#include "certcheck/keystore_reader.h"
#include "certcheck/kubernetes_reader.h"
#include "certcheck/pem_loader.h"
#include "certcheck/pkcs12_reader.h"
#include "certcheck/utf16.h"

namespace certcheck {
namespace {

// The report's labels; pem_block_record tells them apart by index.
const PemLabels kReportLabels = {"CERTIFICATE", "X509 CERTIFICATE",
                                 "TRUSTED CERTIFICATE", "PKCS7", "X509 CRL"};
constexpr size_t kTrustedLabel = 2;
constexpr size_t kPkcs7Label = 3;
constexpr size_t kCrlLabel = 4;

constexpr std::string_view kNotACertificate =
    "not a certificate: no PEM block and no DER certificate, PKCS#7 or PKCS#12";

// Numbers the records of one file and sends them on.
struct FileEmitter {
  const std::shared_ptr<const std::string>& path;
  const JudgingTime& at;
  const EmitRecord& emit;
  KeptCertificates* kept;  // null unless a chain is to be judged
  X509_STORE* crl_anchors;
  FileRecords result{};
  std::optional<std::string> item{};  // of the value or entry being read
  std::optional<size_t> value_line{};
  ChainRole role = ChainRole::sent;
  size_t chain = 0;
  bool stopped = false;     // emit asked for no more
  std::string_view note{};  // of every record of the container being read

  bool send(CertificateRecord&& r, std::optional<size_t> line) {
    r.path = path;
    r.item = item;
    if (!note.empty()) {
      r.notes.emplace_back(note);
    }
    r.block = ++result.records;
    r.line = line ? line : value_line;
    stopped = !emit(std::move(r));
    return !stopped;
  }

  // The next record's certificate, for the chains of the file.
  void keep(X509Ptr cert) {
    if (kept != nullptr) {
      kept->push_back({std::move(cert), result.records, role, chain});
    }
  }

  // The certificate is freed as soon as its record is made.
  bool certificate(X509Ptr cert, Format format, std::optional<size_t> line) {
    CertificateRecord r = make_record(cert.get(), at);
    keep(std::move(cert));
    cert.reset();
    r.format = format;
    return send(std::move(r), line);
  }

  // A certificate's bytes, read without an X509 when they can be; empty
  // when d2i_X509 does not take them either.
  std::optional<bool> bytes(std::string_view der, Format format,
                            std::optional<size_t> line) {
    if (std::optional<CertificateRecord> r = record_without_x509(der, at)) {
      if (kept != nullptr) {
        keep(der_certificate(der));  // null when it does not parse
      }
      r->format = format;
      return send(std::move(*r), line);
    }
    if (X509Ptr cert = der_certificate(der)) {
      return certificate(std::move(cert), format, line);
    }
    return std::nullopt;
  }

  // A CRL's bytes; empty when they are no CRL.
  std::optional<bool> crl(std::string_view der, Format format,
                          std::optional<size_t> line) {
    size_t used = 0;
    CrlPtr crl = der_crl(der, used);
    if (!crl) {
      return std::nullopt;
    }
    CertificateRecord r =
        make_crl_record(crl.get(), der.substr(0, used), at, crl_anchors);
    crl.reset();
    r.format = format;
    return send(std::move(r), line);
  }

  bool unparsable(std::string error, Format format,
                  std::optional<size_t> line) {
    CertificateRecord r;
    r.scope = Scope::block;
    r.error = std::move(error);
    r.format = format;
    return send(std::move(r), line);
  }

  // A record of the whole file, with no block, line or format; within a
  // Kubernetes text, of the value being read, as a block.
  void file(RecordStatus status, std::string error) {
    CertificateRecord r;
    r.status = status;
    r.error = std::move(error);
    if (item) {
      r.scope = Scope::block;
      (void)send(std::move(r), std::nullopt);
      return;
    }
    r.scope = Scope::file;
    r.path = path;
    ++result.records;
    stopped = !emit(std::move(r));
  }

  bool certificates(CertificateList list, Format format,
                    std::optional<size_t> line) {
    for (X509Ptr& cert : list) {
      if (!certificate(std::move(cert), format, line)) {
        return false;
      }
    }
    return true;
  }

  // A PKCS#7 SignedData's certificates, then its CRLs, as the two sets
  // stand in it; a CRL is a record as the same CRL in PEM is.
  bool pkcs7(const PKCS7* p7, std::optional<size_t> line) {
    if (!certificates(pkcs7_certificates(p7), Format::pkcs7, line)) {
      return false;
    }
    for (const std::string& der : pkcs7_crls(p7)) {
      const std::optional<bool> sent = crl(der, Format::pkcs7, line);
      if (sent == false) {
        return false;
      }
    }
    return true;
  }
};

bool pem_block_record(FileEmitter& out, const PemBlock& block, size_t line) {
  const Format format =
      block.label == kPkcs7Label ? Format::pkcs7 : Format::pem;
  if (!block.complete) {
    return out.unparsable("no END marker", format, line);
  }
  if (block.label == kPkcs7Label) {
    const Pkcs7Ptr p7 = load_pem_pkcs7(block.text);
    if (p7) {
      return out.pkcs7(p7.get(), line);
    }
  } else if (block.label == kCrlLabel) {
    if (const std::optional<std::string> der =
            load_pem_der(block.text, PEM_STRING_X509_CRL)) {
      if (const std::optional<bool> sent = out.crl(*der, format, line)) {
        return *sent;
      }
    }
  } else if (block.label == kTrustedLabel) {
    if (X509Ptr cert = load_pem_trusted_certificate(block.text)) {
      return out.certificate(std::move(cert), format, line);
    }
  } else if (const std::optional<std::string> der =
                 load_pem_certificate_der(block.text)) {
    if (const std::optional<bool> sent = out.bytes(*der, format, line)) {
      return *sent;
    }
  }
  // The reason comes from the block's headers, not from OpenSSL, which
  // fails before asking for a pass phrase when it lacks the cipher.
  return out.unparsable(
      pem_block_encrypted(block.text) ? "encrypted" : "does not parse", format,
      line);
}

// A file's text runs to its first NUL byte, after any UTF-8 byte order mark.
std::string_view text_of(std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    text.remove_prefix(kUtf8Mark.size());
  }
  return text;
}

void text_records(FileEmitter& out, std::string_view text) {
  text = text_of(text);
  size_t line = 1;
  size_t counted_to = 0;
  // Counting on from the last marker keeps a large bundle linear: each line
  // break is counted once, not once per block after it.
  auto line_at = [&](size_t offset) {
    line += static_cast<size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                   text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted_to = offset;
    return line;
  };
  for_each_certificate_block(text, kReportLabels, [&](const PemBlock& block) {
    return pem_block_record(out, block, line_at(block.offset));
  });
  if (out.result.records == 0) {
    out.result.pem_blocks = text.find("-----BEGIN ") != std::string_view::npos;
  }
}

// Text is what holds no NUL and no control byte but the line and page
// layout ones: a file of it says "no certificate block", whatever it is.
bool is_text(std::string_view bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 && ch != '\t' && ch != '\n' && ch != '\r' &&
           ch != '\f' && ch != '\v';
  });
}

// Why bytes that gave no record as text hold no certificate: named by what
// they are when that is known.
std::string_view no_certificate_reason(std::string_view bytes,
                                       bool pem_blocks) {
  if (bytes.empty()) {
    return "empty file";
  }
  return pem_blocks || is_text(bytes) ? "no certificate block"
                                      : kNotACertificate;
}

// The item of a container's entry: its alias, after the item of the value
// that holds the container (a keystore in a Secret), so neither is lost.
std::optional<std::string> entry_item(const std::optional<std::string>& outer,
                                      std::optional<std::string> entry) {
  if (!outer) {
    return entry;
  }
  return entry ? *outer + "/" + *entry : outer;
}

void pkcs12_records(FileEmitter& out, PKCS12* p12, const Pkcs12Access& access) {
  Pkcs12Certificates opened = pkcs12_certificates(p12, access);
  switch (opened.outcome) {
    case Pkcs12Outcome::opened: {
      const std::optional<std::string> outer = out.item;
      for (X509Ptr& cert : opened.certificates) {
        out.item = entry_item(outer, pkcs12_entry_name(cert.get()));
        if (!out.certificate(std::move(cert), Format::pkcs12, std::nullopt)) {
          break;
        }
      }
      out.item = outer;
      if (out.result.records == 0) {
        out.result.no_certificate = "PKCS#12 without a certificate";
      }
      return;
    }
    case Pkcs12Outcome::locked:
      out.file(RecordStatus::locked, access.password != nullptr
                                         ? "wrong password"
                                         : "needs a password");
      return;
    case Pkcs12Outcome::undecryptable:
      out.file(RecordStatus::unparsable, "cannot decrypt its certificates");
      return;
    case Pkcs12Outcome::unparsable:
      out.file(RecordStatus::unparsable, "does not parse");
      return;
    case Pkcs12Outcome::too_costly:
      out.file(RecordStatus::unparsable,
               "iteration count " + std::to_string(opened.iterations) +
                   " over --max-iterations " +
                   std::to_string(access.max_iterations));
      return;
  }
}

// The note of a keystore's certificates when the password given does not
// match its digest: they are not encrypted, so they are read all the same.
constexpr std::string_view kIntegrityNotChecked =
    "integrity not checked: the password does not open this keystore";

// A keystore is parsed, and its digest checked when a password is given,
// before any record is sent. A password that does not match the digest
// hides nothing: every certificate is read, with a note that says so. A
// certificate of a type other than X.509, or that does not parse, is an
// unparsable block, and the reading goes on; a fault in the entries is an
// unparsable block after the certificates read before it. Each record's
// item is its entry's alias (entry_item).
void keystore_records(FileEmitter& out, std::string_view bytes,
                      const Pkcs12Access& access) {
  const Keystore store = parse_keystore(bytes);
  if (store.header_fault) {
    out.file(RecordStatus::unparsable, store.fault);
    return;
  }
  // A store inside a Secret's value keeps that value's item and note.
  const std::optional<std::string> outer = out.item;
  const std::string_view outer_note = out.note;
  if (access.password != nullptr &&
      !keystore_digest_matches(
          store, std::string_view(access.password,
                                  static_cast<size_t>(access.password_size)))) {
    out.note = kIntegrityNotChecked;
  }
  bool going = true;
  for (const KeystoreCertificate& cert : store.certificates) {
    out.item = entry_item(outer, std::string(cert.alias));
    std::optional<bool> sent;
    if (cert.error.empty()) {
      sent = out.bytes(cert.der, Format::jks, std::nullopt);
    }
    if (!sent) {
      sent = out.unparsable(cert.error.empty() ? "does not parse" : cert.error,
                            Format::jks, std::nullopt);
    }
    if (!*sent) {
      going = false;
      break;
    }
  }
  out.item = outer;
  if (going && !store.fault.empty()) {
    (void)out.unparsable(store.fault, Format::jks, std::nullopt);
  }
  out.note = outer_note;
  if (out.result.records == 0) {
    out.result.keys_only = store.entries > 0;
    out.result.no_certificate =
        store.jceks ? "Java keystore (JCEKS) without a certificate"
                    : "Java keystore (JKS) without a certificate";
  }
}

// DER, in the order certificate, PKCS#7, PKCS#12, CRL. Returns false when
// the bytes are none of them.
bool der_records(FileEmitter& out, std::string_view bytes,
                 const Pkcs12Access& access) {
  // Every DER structure here is a SEQUENCE.
  if (bytes.empty() || bytes[0] != '\x30') {
    return false;
  }
  if (out.bytes(bytes, Format::der, std::nullopt)) {
    return true;
  }
  if (const Pkcs7Ptr p7 = der_pkcs7(bytes)) {
    (void)out.pkcs7(p7.get(), std::nullopt);
    if (out.result.records == 0) {
      out.result.no_certificate = "PKCS#7 without a certificate";
    }
    return true;
  }
  if (const Pkcs12Ptr p12 = der_pkcs12(bytes)) {
    pkcs12_records(out, p12.get(), access);
    return true;
  }
  return out.crl(bytes, Format::der, std::nullopt).has_value();
}

constexpr std::string_view kNoKubernetesCertificate =
    "no Secret or kubeconfig with a certificate";

// A record of a value that gave no certificate, with the value's item.
bool value_fault(FileEmitter& out, RecordStatus status, std::string error,
                 size_t line) {
  CertificateRecord r;
  r.scope = Scope::block;
  r.status = status;
  r.error = std::move(error);
  return out.send(std::move(r), line);
}

// The certificates of one value of a Kubernetes object, by the readers of
// files: PEM blocks, else a keystore, else DER (a certificate, PKCS#7,
// PKCS#12 or a CRL). What holds none (a key, a token) gives nothing.
// Returns false when emit asked for no more.
bool value_records(FileEmitter& out, std::string_view bytes, size_t line,
                   const Pkcs12Access& access) {
  if (bytes.find("-----BEGIN ") != std::string_view::npos) {
    for_each_certificate_block(bytes, kReportLabels, [&](const PemBlock& b) {
      return pem_block_record(out, b, line);
    });
  } else if (is_keystore(bytes)) {
    keystore_records(out, bytes, access);
  } else {
    (void)der_records(out, bytes, access);
  }
  return !out.stopped;
}

// A file a kubeconfig names is named by the error of its record, as the
// kubeconfig writes it.
bool named_file_records(FileEmitter& out, const KubernetesValue& v,
                        const ReadNamedFile& read_named,
                        const Pkcs12Access& access) {
  std::string bytes;
  std::string reason = "not read";
  if (!read_named || !read_named(v.value, bytes, reason)) {
    return value_fault(out, RecordStatus::unreadable, v.value + ": " + reason,
                       v.line);
  }
  const size_t before = out.result.records;
  if (!value_records(out, bytes, v.line, access)) {
    return false;
  }
  return out.result.records != before ||
         value_fault(out, RecordStatus::unparsable,
                     v.value + ": no certificate", v.line);
}

ChainRole chain_role(KubernetesPart part) {
  switch (part) {
    case KubernetesPart::chain:
      return ChainRole::sent;
    case KubernetesPart::issuers:
      return ChainRole::issuer;
    case KubernetesPart::alone:
      break;
  }
  return ChainRole::alone;
}

void kubernetes_records(FileEmitter& out, const KubernetesStream& stream,
                        const ReadNamedFile& read_named,
                        const Pkcs12Access& access) {
  for (const KubernetesValue& v : stream.values) {
    out.item = v.item;
    out.value_line = v.line;
    out.role = chain_role(v.part);
    out.chain = v.object;
    bool going = true;
    if (v.encoding == KubernetesEncoding::file) {
      going = named_file_records(out, v, read_named, access);
    } else if (v.encoding == KubernetesEncoding::text) {
      going = value_records(out, v.value, v.line, access);
    } else if (const std::optional<std::string> bytes =
                   decode_base64(v.value)) {
      going = value_records(out, *bytes, v.line, access);
    } else {
      going = value_fault(out, RecordStatus::unparsable, "not base64", v.line);
    }
    if (!going) {
      break;
    }
  }
  out.item.reset();
  out.value_line.reset();
  if (out.result.records == 0) {
    out.result.manifests = true;
    out.result.no_certificate = kNoKubernetesCertificate;
  }
}

// A text that names Kubernetes objects and may hold a certificate is read
// as YAML first, so that its values' certificates carry their items; any
// other text is read for its PEM blocks as it always was, and never parsed.
// (A 12 MB JSON file costs seconds and hundreds of MB to parse, and a walk
// meets many.) A stream that does not parse is unparsable only when it may
// hold a certificate and gives no PEM record: other text was never meant to
// be YAML. Text that gives none is named with its own form's reason, unless
// it is a manifest of the kinds read here that could hold no certificate.
void text_file_records(FileEmitter& out, std::string_view bytes,
                       const ReadNamedFile& read_named,
                       const Pkcs12Access& access, ReadAs read_as) {
  const std::string_view text = text_of(bytes);
  std::optional<KubernetesStream> stream;
  const bool kubernetes = read_as == ReadAs::content && may_be_kubernetes(text);
  if (kubernetes && may_hold_certificate(text)) {
    stream = read_kubernetes(text);
    if (stream->fault.empty() && stream->objects > 0) {
      kubernetes_records(out, *stream, read_named, access);
      return;
    }
  }
  text_records(out, text);
  if (out.result.records != 0) {
    return;
  }
  if (!out.result.pem_blocks && is_text(text)) {
    if (stream && !stream->fault.empty()) {
      out.file(RecordStatus::unparsable, stream->fault);
      return;
    }
    if (kubernetes && !stream && looks_structured(text)) {
      out.result.manifests = true;
      out.result.no_certificate = kNoKubernetesCertificate;
      return;
    }
  }
  out.result.no_certificate =
      no_certificate_reason(bytes, out.result.pem_blocks);
}

// Windows tools also save UTF-16LE without a mark. Cut at its first NUL,
// such text would be one character ("-" of a PEM file, "{" of JSON), so it
// is taken for UTF-16LE when its first characters are all printable ASCII
// or line layout, each followed by a zero byte; no DER, keystore or UTF-8
// text begins so.
bool is_unmarked_utf16le(std::string_view bytes) {
  constexpr size_t kLooked = 16;  // characters
  if (bytes.size() < 2 * kLooked) {
    return false;
  }
  for (size_t i = 0; i < 2 * kLooked; i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const bool ascii = (low >= 0x20 && low < 0x7F) || low == '\t' ||
                       low == '\n' || low == '\r';
    if (!ascii || bytes[i + 1] != '\0') {
      return false;
    }
  }
  return true;
}

}  // namespace

FileRecords for_each_file_record(const std::shared_ptr<const std::string>& path,
                                 std::string_view bytes, const JudgingTime& at,
                                 const Pkcs12Access& access,
                                 const EmitRecord& emit, KeptCertificates* kept,
                                 X509_STORE* crl_anchors,
                                 const ReadNamedFile& read_named,
                                 ReadAs read_as) {
  FileEmitter out{path, at, emit, kept, crl_anchors};
  const std::string_view mark = bytes.substr(0, 2);
  const bool marked = mark == "\xFF\xFE" || mark == "\xFE\xFF";
  if (marked || is_unmarked_utf16le(bytes)) {
    std::string text;
    if (!utf16_to_utf8(bytes.substr(marked ? 2 : 0), mark == "\xFE\xFF",
                       text)) {
      out.file(RecordStatus::unparsable, "bad UTF-16");
    } else {
      text_file_records(out, text, read_named, access, read_as);
    }
    return out.result;
  }
  if (is_keystore(bytes)) {
    keystore_records(out, bytes, access);
    return out.result;
  }
  if (!der_records(out, bytes, access)) {
    text_file_records(out, bytes, read_named, access, read_as);
  }
  return out.result;
}

}  // namespace certcheck
