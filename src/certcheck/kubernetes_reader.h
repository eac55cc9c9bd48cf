// Where Kubernetes keeps certificates in a YAML or JSON text: Secrets,
// ConfigMaps and kubeconfig files, alone, as lists, or several documents in
// one stream. Only the values are found here; what they hold is read by the
// file's readers (file_records.h). Nothing here prints or opens a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace certcheck {

// How a value keeps what it holds.
enum class KubernetesEncoding {
  base64,  // a Secret's data, a ConfigMap's binaryData, a kubeconfig's -data
  text,    // a Secret's stringData, a ConfigMap's data
  file,    // a kubeconfig's certificate-authority or client-certificate: a
           // file's name, relative to the kubeconfig's directory
};

// What a value is to the chains of its file: a Secret's tls.crt is the
// chain it sends, leaf first, and its ca.crt the issuers offered to that
// chain; every other value stands alone.
enum class KubernetesPart : std::uint8_t { alone, chain, issuers };

struct KubernetesValue {
  // Where it was: "Secret/NAMESPACE/NAME:KEY" (the namespace "default"
  // when none is given), "ConfigMap/NAMESPACE/NAME:KEY",
  // "kubeconfig/cluster/NAME" or "kubeconfig/user/NAME".
  std::string item;
  KubernetesEncoding encoding = KubernetesEncoding::text;
  std::string value;
  size_t line = 0;  // 1-based, of the value in the text
  // Which of the stream's objects holds it, from 0.
  size_t object = 0;
  KubernetesPart part = KubernetesPart::alone;
};

struct KubernetesStream {
  std::vector<KubernetesValue> values;  // in stream order
  size_t objects = 0;                   // Secrets, ConfigMaps and kubeconfigs
  // Why the stream was not read to its end (yaml_tree.h); nothing else is
  // kept then.
  std::string fault;
};

// may_be_kubernetes returns true when the text names one of the kinds or
// keys read here, so that a text that does not is not parsed before its
// PEM blocks are looked for.
bool may_be_kubernetes(std::string_view text);

// may_hold_certificate returns true when the text names one of the kinds or
// keys read here and holds what a certificate value begins with: a PEM
// marker, base64 that starts one or a DER certificate, PKCS#7, PKCS#12 or
// Java keystore, or a kubeconfig's certificate file key. A text for which
// it is false gives no record as Kubernetes objects, and is not parsed.
bool may_hold_certificate(std::string_view text);

// looks_structured returns true when the text's first line of content
// opens a JSON or YAML map or list ("{", "[", "- ", "key: value" with no
// second ": "): what a manifest is told by when it is not parsed.
bool looks_structured(std::string_view text);

// read_kubernetes returns the values of the text's objects.
KubernetesStream read_kubernetes(std::string_view text);

}  // namespace certcheck
