#include "certcheck/kubernetes_reader.h"

#include <utility>

#include "certcheck/yaml_tree.h"

namespace certcheck {
namespace {

using Encoding = KubernetesEncoding;

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

struct Reader {
  const YamlDocument& doc;
  KubernetesStream& out;

  std::string_view text(const YamlNode* n, std::string_view otherwise) const {
    return n != nullptr && n->kind == YamlKind::scalar ? doc.scalar(*n)
                                                       : otherwise;
  }

  void value(std::string item, Encoding encoding, const YamlNode& n) {
    if (n.kind != YamlKind::scalar) {
      return;
    }
    out.values.push_back(
        {std::move(item), encoding, std::string(doc.scalar(n)), n.line});
  }

  // Every scalar value of a map, each named by its key after the prefix.
  void values(const YamlNode* map, const std::string& prefix,
              Encoding encoding) {
    if (map == nullptr || map->kind != YamlKind::map) {
      return;
    }
    for (size_t i = 0; i + 1 < map->size; i += 2) {
      const YamlNode& key = doc.child(*map, i);
      if (key.kind == YamlKind::scalar) {
        value(prefix + std::string(doc.scalar(key)), encoding,
              doc.child(*map, i + 1));
      }
    }
  }

  // A Secret's or ConfigMap's values, under KIND/NAMESPACE/NAME:KEY.
  void keyed(const YamlNode& object, std::string_view kind,
             const char* base64_key, const char* text_key) {
    ++out.objects;
    const YamlNode* metadata = doc.value(object, "metadata");
    const std::string prefix =
        std::string(kind) + "/" +
        std::string(text(metadata ? doc.value(*metadata, "namespace") : nullptr,
                         "default")) +
        "/" +
        std::string(
            text(metadata ? doc.value(*metadata, "name") : nullptr, "")) +
        ":";
    values(doc.value(object, base64_key), prefix, Encoding::base64);
    values(doc.value(object, text_key), prefix, Encoding::text);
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
    ++out.objects;
    named(doc.value(object, "clusters"), "cluster", "cluster",
          "certificate-authority");
    named(doc.value(object, "users"), "user", "user", "client-certificate");
  }

  // Lists nest no deeper than the objects of a document: the alias bound
  // keeps a list that names itself from going round.
  void object(const YamlNode& n, int depth) {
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
  return (has(text, "kind") &&
          (has(text, "Secret") || has(text, "Config") || has(text, "List"))) ||
         has(text, "clusters") || has(text, "users");
}

KubernetesStream read_kubernetes(std::string_view text) {
  KubernetesStream out;
  std::string fault;
  const bool read = for_each_yaml_document(
      text,
      [&](const YamlDocument& doc) {
        const YamlNode& root = doc.root();
        out.structured = out.structured || root.kind == YamlKind::map ||
                         root.kind == YamlKind::sequence;
        Reader{doc, out}.object(root, 0);
      },
      fault);
  if (!read) {
    out = KubernetesStream{};
    out.fault = std::move(fault);
  }
  return out;
}

}  // namespace certcheck
