// The records of one file, whatever form its certificates are kept in.
#pragma once

#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/certificate_list.h"
#include "certcheck/certificate_record.h"
#include "certcheck/pkcs12_reader.h"

namespace certcheck {

// What a file gave besides its records.
struct FileRecords {
  size_t records = 0;
  // The text holds PEM blocks of some label, certificates or not: a file of
  // keys, requests or CRLs, which a walk passes over when it gave no record.
  bool pem_blocks = false;
  // A keystore read to its end whose entries are all keys without
  // certificates (JCEKS secret keys, as a credential store holds), which a
  // walk passes over as it does a file of PEM keys.
  bool keys_only = false;
  // A YAML or JSON text of Kubernetes objects (Secrets, ConfigMaps,
  // kubeconfigs) that gave no record.
  bool manifests = false;
  // When no record came, why the file holds no certificate, named by what
  // it is: "empty file", "no certificate block" (text), "PKCS#7 without a
  // certificate", "Java keystore (JKS) without a certificate", and so on.
  std::string_view no_certificate;
};

// What a file may be read as. A walk takes a file by a certificate's name
// (a.pem) for its certificates alone, so that text that happens to be YAML
// or JSON (the error a failed download saved) is named with its own reason;
// an operand or standard input is read by its content.
enum class ReadAs {
  content,           // Kubernetes objects too, as the text shows them
  certificate_file,  // never a manifest
};

// What a kept certificate is to the chains of its file. A file's
// certificates are all sent in one chain; in a Kubernetes text only a
// Secret's tls.crt is, with its ca.crt offered as issuers, and every other
// certificate stands alone.
enum class ChainRole : std::uint8_t { sent, issuer, alone };

struct KeptCertificate {
  X509Ptr certificate;  // null when d2i_X509 does not take it
  size_t record = 0;    // its record's index among the file's, from 0
  ChainRole role = ChainRole::sent;
  size_t chain = 0;  // which chain of the file: a Kubernetes object's index
};
using KeptCertificates = std::vector<KeptCertificate>;

// A file that a kubeconfig names (certificate-authority: ca.crt): read_named
// gives its bytes, or returns false with the reason. The name is passed as
// written; the front end, which knows where the kubeconfig is, resolves it.
using ReadNamedFile = std::function<bool(
    const std::string& name, std::string& bytes, std::string& reason)>;

// for_each_file_record calls emit with a record for each certificate of the
// bytes of the file at path, until emit returns false. The file is read by
// its content, never its name:
// - UTF-16 with a byte order mark, or UTF-16LE without one whose first 16
//   characters are ASCII, is turned into UTF-8 first ("unparsable", "bad
//   UTF-16", for the file when that fails);
// - DER: a certificate, a PKCS#7 SignedData, a PKCS#12 file or a CRL, each
//   certificate or CRL a record with its 1-based index as block and no
//   line;
//   a PKCS#12 file that no password opens is one "locked" record, "needs a
//   password" or, when access has a password, "wrong password";
// - a JKS or JCEKS keystore (keystore_reader.h): each certificate a record
//   in file order, with its 1-based index as block, no line and its
//   entry's alias as item; with a password in access that does not match
//   the keystore's digest, every record is sent all the same, with the note
//   "integrity not checked: the password does not open this keystore";
// - a PKCS#12 certificate's item is its bag's friendlyName, as
//   pkcs12_entry_name gives it;
// - a PKCS#7 SignedData gives its certificates, then its CRLs;
// - otherwise text up to its first NUL byte, after any UTF-8 byte order
//   mark, whose CERTIFICATE, X509 CERTIFICATE, TRUSTED CERTIFICATE and
//   PKCS7 blocks give a record for each certificate, and whose X509 CRL
//   blocks one for each CRL, numbered together in file order, with the line
//   of their BEGIN marker. A block cut off before its
//   END marker is "unparsable", "no END marker"; one with encryption headers
//   "encrypted"; one that does not parse "does not parse";
// - a YAML or JSON text of Kubernetes objects (kubernetes_reader.h) that
//   names a Secret, ConfigMap or kubeconfig: each value's PEM or DER
//   certificates, and those of the files a kubeconfig names (read through
//   read_named), are records as above with the value's item and line; a
//   value that is not base64, or a named file that cannot be read, is one
//   record with the item; a stream that does not parse, or passes a bound,
//   is one "unparsable" record for the file. A text without such objects,
//   or any text when read_as is certificate_file, is read for its PEM
//   blocks as any text is, and one that gives none is "no certificate
//   block" whatever it is, unless it names Kubernetes kinds and could not
//   hold a certificate value: that is a manifest without one.
// - a Secret's or ConfigMap's value that is a keystore or PKCS#12 file
//   (cert-manager's keystore.jks, truststore.p12) is read as a file of it
//   would be, with access's password; what would be a record of the file is
//   one of the value.
// Each certificate is freed before its record is emitted, unless kept is
// given: then the certificate of each record of scope certificate is added
// to it, in record order, with its place among the file's chains.
// A CRL's record is make_crl_record's, its signature checked against
// crl_anchors when there are some. Each certificate and CRL is freed before
// its record is emitted.
FileRecords for_each_file_record(
    const std::shared_ptr<const std::string>& path, std::string_view bytes,
    const JudgingTime& at, const Pkcs12Access& access, const EmitRecord& emit,
    KeptCertificates* kept = nullptr, X509_STORE* crl_anchors = nullptr,
    const ReadNamedFile& read_named = {}, ReadAs read_as = ReadAs::content);

}  // namespace certcheck
