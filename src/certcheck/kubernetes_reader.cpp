/*
 * Finds the values in a Kubernetes YAML or JSON stream that may hold certificates. Cheap text
 * scans come first: may_be_kubernetes, may_hold_certificate and looks_structured decide whether a
 * text is worth parsing. read_kubernetes then hands each parsed document to a Reader, which walks
 * from the root and dispatches by kind to Secrets, ConfigMaps, kubeconfigs or lists. Each scalar
 * value is appended to one shared KubernetesStream with its item name, encoding, line and object
 * index. A parse fault discards everything gathered and keeps only the fault.
 */
#include "certcheck/kubernetes_reader.h"

#include <algorithm>
#include <utility>

#include "certcheck/yaml_tree.h"

namespace certcheck {
namespace {

using Encoding = KubernetesEncoding;

// A bare substring test: a word inside a longer word, or inside a comment, counts too, which is
// enough for a filter run before parsing.
bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// What base64 of a certificate value begins with, at a word's start: PEM's
// "-----BEGIN" at each of its three alignments, a DER SEQUENCE of a long
// form length (a certificate, PKCS#7, PKCS#12), a JKS or a JCEKS magic.
constexpr std::string_view kValueStarts[] = {
    "LS0tLS1CRUdJT", "0tLS0tQkVHSU4", "tLS0tLUJFR0lO", "MII",   "MIA",
    "MIG",           "MIM",           "/u3+7",         "zs7Oz",
};

// '=' counts so that padding stays inside a word; '-' and '_' do not, so URL-safe base64 is not
// matched.
bool base64_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

// One pass over the text, each word's start compared with the starts.
bool holds_certificate_base64(std::string_view text) {
  // in_word holds whether the previous byte was a base64 byte, so only a word's first byte is
  // compared: "xMII" does not match, " MII" does.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool word = base64_byte(text[i]);
    if (word && !in_word) {
      // 13 is the length of the longest start, "LS0tLS1CRUdJT"; near the text's end substr clamps,
      // and a start longer than what is left cannot compare equal.
      const std::string_view rest = text.substr(i, 13);
      for (const std::string_view start : kValueStarts) {
        if (rest.substr(0, start.size()) == start) {
          return true;
        }
      }
    }
    in_word = word;
  }
  return false;
}

// A kubeconfig's certificate-authority or client-certificate key, not the
// -data one.
bool names_certificate_file(std::string_view text) {
  for (const std::string_view key : {std::string_view("certificate-authority"),
                                     std::string_view("client-certificate")}) {
    // Searching again from at + 1 visits every occurrence, so "certificate-authority-data" earlier
    // in the text does not hide a later plain key.
    for (size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
      // Safe at the text's end: the position is at most size(), and substr then gives fewer than 5
      // bytes, which differ from "-data".
      if (text.substr(at + key.size(), 5) != "-data") {
        return true;
      }
    }
  }
  return false;
}

// One Reader per YAML document; out is shared across all documents of the stream, so objects keeps
// counting from one document to the next.
struct Reader {
  const YamlDocument& doc;
  KubernetesStream& out;

  std::string_view text(const YamlNode* n, std::string_view otherwise) const {
    return n != nullptr && n->kind == YamlKind::scalar ? doc.scalar(*n)
                                                       : otherwise;
  }

  // Maps and sequences under a key are skipped. The object index is out.objects - 1, so every
  // caller must increment objects before adding values, as keyed and kubeconfig do.
  void value(std::string item, Encoding encoding, const YamlNode& n,
             KubernetesPart part = KubernetesPart::alone) {
    if (n.kind != YamlKind::scalar) {
      return;
    }
    out.values.push_back({std::move(item), encoding, std::string(doc.scalar(n)),
                          n.line, out.objects - 1, part});
  }

  // Every scalar value of a map, each named by its key after the prefix;
  // a Secret's keys say which values make its chain.
  void values(const YamlNode* map, const std::string& prefix, Encoding encoding,
              bool secret) {
    if (map == nullptr || map->kind != YamlKind::map) {
      return;
    }
    // Map children alternate key, value, key, value; a trailing key with no value is ignored.
    for (size_t i = 0; i + 1 < map->size; i += 2) {
      const YamlNode& key = doc.child(*map, i);
      if (key.kind != YamlKind::scalar) {
        continue;
      }
      const std::string_view name = doc.scalar(key);
      // tls.crt and ca.crt are chain and issuers in both data and stringData of a Secret; the same
      // keys in a ConfigMap stay alone.
      const KubernetesPart part = !secret             ? KubernetesPart::alone
                                  : name == "tls.crt" ? KubernetesPart::chain
                                  : name == "ca.crt"  ? KubernetesPart::issuers
                                                      : KubernetesPart::alone;
      value(prefix + std::string(name), encoding, doc.child(*map, i + 1), part);
    }
  }

  // A Secret's or ConfigMap's values, under KIND/NAMESPACE/NAME:KEY.
  void keyed(const YamlNode& object, std::string_view kind,
             const char* base64_key, const char* text_key) {
    ++out.objects;
    const YamlNode* metadata = doc.value(object, "metadata");
    // A Secret named "web" with no namespace gives the prefix "Secret/default/web:", and one with
    // no name gives "Secret/default/:".
    const std::string prefix =
        std::string(kind) + "/" +
        std::string(text(metadata ? doc.value(*metadata, "namespace") : nullptr,
                         "default")) +
        "/" +
        std::string(
            text(metadata ? doc.value(*metadata, "name") : nullptr, "")) +
        ":";
    const bool secret = kind == "Secret";
    // The base64 map is read before the text map, so within one object its values come first in
    // out.values.
    values(doc.value(object, base64_key), prefix, Encoding::base64, secret);
    values(doc.value(object, text_key), prefix, Encoding::text, secret);
  }

  // The clusters' or users' entries of a kubeconfig: {name, cluster: {...}}.
  void named(const YamlNode* list, const char* what, const char* inner,
             const char* field) {
    if (list == nullptr || list->kind != YamlKind::sequence) {
      return;
    }
    for (size_t i = 0; i < list->size; ++i) {
      const YamlNode& entry = doc.child(*list, i);
      const YamlNode* body = doc.value(entry, inner);
      if (body == nullptr) {
        continue;
      }
      const std::string item = std::string("kubeconfig/") + what + "/" +
                               std::string(text(doc.value(entry, "name"), ""));
      // An entry with both the -data key and the file key gives two values under the same item,
      // the base64 one first.
      if (const YamlNode* data =
              doc.value(*body, std::string(field) + "-data")) {
        value(item, Encoding::base64, *data);
      }
      if (const YamlNode* file = doc.value(*body, field)) {
        value(item, Encoding::file, *file);
      }
    }
  }

  void kubeconfig(const YamlNode& object) {
    // Counted even when no cluster or user entry has a certificate value.
    ++out.objects;
    named(doc.value(object, "clusters"), "cluster", "cluster",
          "certificate-authority");
    named(doc.value(object, "users"), "user", "user", "client-certificate");
  }

  // Lists nest no deeper than the objects of a document: the alias bound
  // keeps a list that names itself from going round.
  void object(const YamlNode& n, int depth) {
    // The root is depth 0, and each sequence and each items list adds one, so a List's
    // certificates at depth 2 are well inside the bound.
    if (depth > 4) {
      return;
    }
    if (n.kind == YamlKind::sequence) {
      for (size_t i = 0; i < n.size; ++i) {
        object(doc.child(n, i), depth + 1);
      }
      return;
    }
    const std::string_view kind = text(doc.value(n, "kind"), "");
    if (kind == "Secret") {
      keyed(n, kind, "data", "stringData");
    } else if (kind == "ConfigMap") {
      keyed(n, kind, "binaryData", "data");
    } else if (kind == "Config" ||
               (kind.empty() && (doc.value(n, "clusters") != nullptr ||
                                 doc.value(n, "users") != nullptr))) {
      kubeconfig(n);
    } else if (const YamlNode* items = doc.value(n, "items");
               items != nullptr && kind.size() >= 4 &&
               kind.substr(kind.size() - 4) == "List") {
      // kind: List, or the API's own SecretList and ConfigMapList.
      object(*items, depth + 1);
    }
  }
};

}  // namespace

bool may_be_kubernetes(std::string_view text) {
  // "Config" also matches "ConfigMap", and any text naming clusters or users passes whatever its
  // kind.
  return (has(text, "kind") &&
          (has(text, "Secret") || has(text, "Config") || has(text, "List"))) ||
         has(text, "clusters") || has(text, "users");
}

bool may_hold_certificate(std::string_view text) {
  return may_be_kubernetes(text) &&
         (has(text, "-----BEGIN") || holds_certificate_base64(text) ||
          names_certificate_file(text));
}

bool looks_structured(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // find gives npos on the last line, and min clamps it to size(), so at becomes size() + 1 and
    // the loop ends.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#' ||
        line[first] == '%' || line.substr(0, 3) == "---") {
      continue;
    }
    line.remove_prefix(first);
    if (line[0] == '{' || line[0] == '[' || line == "-" ||
        line.substr(0, 2) == "- ") {
      return true;
    }
    const size_t colon = line.find(':');
    return colon != std::string_view::npos && colon > 0 &&
           (colon + 1 == line.size() || line[colon + 1] == ' ' ||
            line[colon + 1] == '\r') &&
           line.find(": ", colon + 1) == std::string_view::npos;
  }
  // Reached only when every line is blank, a comment, a directive or a separator.
  return false;
}

KubernetesStream read_kubernetes(std::string_view text) {
  KubernetesStream out;
  std::string fault;
  const bool read = for_each_yaml_document(
      text,
      [&](const YamlDocument& doc) {
        Reader{doc, out}.object(doc.root(), 0);
      },
      fault);
  // A fault in any document drops the values of the documents read before it, as well as the
  // object count.
  if (!read) {
    out = KubernetesStream{};
    out.fault = std::move(fault);
  }
  return out;
}

}  // namespace certcheck
