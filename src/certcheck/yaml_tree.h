// The documents of a YAML stream (JSON is YAML too) as small trees, read
// with bounds that untrusted input cannot get past: a document's size and
// the nodes its aliases reach. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/yaml_shortcut.h"

namespace certcheck {

enum class YamlKind : std::uint8_t { null, scalar, sequence, map };

// One node of a document. A scalar's text, and a collection's children (a
// map's keys and values alternating), are ranges of the document's pools.
// A node an alias names is shared by every place that names it, as in the
// stream, so a document's nodes are as many as the stream writes.
struct YamlNode {
  YamlKind kind = YamlKind::null;
  std::uint32_t line = 0;  // 1-based
  std::uint32_t begin = 0, size = 0;
  std::uint32_t reach = 1;  // nodes below and at it, through aliases too
};

struct YamlDocument {
  std::vector<YamlNode> nodes;  // the root is the first
  std::vector<std::uint32_t> children;
  std::string text;

  const YamlNode& root() const { return nodes.front(); }
  std::string_view scalar(const YamlNode& n) const {
    return std::string_view(text).substr(n.begin, n.size);
  }
  // child returns the i-th child of a collection.
  const YamlNode& child(const YamlNode& n, size_t i) const {
    return nodes[children[n.begin + i]];
  }
  // value returns the value of the map's scalar key, or null when the
  // node is not a map or has no such key.
  const YamlNode* value(const YamlNode& map, std::string_view key) const;
};

// yaml_outline returns the document as one line of text a node, each with
// its line, kind and scalar, in order, aliases followed: what two reads of
// the same text are compared by.
std::string yaml_outline(const YamlDocument& doc);

// The bounds, per document.
constexpr size_t kYamlDocumentLimit = size_t{16} << 20;
constexpr size_t kYamlAliasLimit = 1000;

// for_each_yaml_document parses the text and calls take with each document
// in stream order. Returns true when the whole stream was read; otherwise
// fault says why ("YAML document larger than 16 MiB", or the parser's
// reason with its line and column) after the documents before the fault.
// The parser reads the text with its base64 runs of base64_minimum or more
// set aside (yaml_shortcut.h; none when it is 0); the documents are the
// same.
bool for_each_yaml_document(
    std::string_view text, const std::function<void(const YamlDocument&)>& take,
    std::string& fault, size_t base64_minimum = kBase64RunMinimum);

}  // namespace certcheck
