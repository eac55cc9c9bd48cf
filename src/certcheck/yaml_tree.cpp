#include "certcheck/yaml_tree.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <exception>
#include <istream>
#include <limits>
#include <streambuf>
#include <utility>

#include "certcheck/yaml_shortcut.h"

namespace certcheck {

const YamlNode* YamlDocument::value(const YamlNode& map,
                                    std::string_view key) const {
  if (map.kind != YamlKind::map) {
    return nullptr;
  }
  for (size_t i = 0; i + 1 < map.size; i += 2) {
    const YamlNode& k = child(map, i);
    if (k.kind == YamlKind::scalar && scalar(k) == key) {
      return &child(map, i + 1);
    }
  }
  return nullptr;
}

namespace {

void outline(const YamlDocument& doc, const YamlNode& n, size_t depth,
             std::string& out) {
  static constexpr const char* kKinds[] = {"null", "scalar", "sequence", "map"};
  out.append(depth, ' ');
  out += std::to_string(n.line) + " " + kKinds[static_cast<size_t>(n.kind)];
  if (n.kind == YamlKind::scalar) {
    out += " ";
    out += doc.scalar(n);
  }
  out += "\n";
  if (n.kind == YamlKind::sequence || n.kind == YamlKind::map) {
    for (size_t i = 0; i < n.size; ++i) {
      outline(doc, doc.child(n, i), depth + 1, out);
    }
  }
}

}  // namespace

std::string yaml_outline(const YamlDocument& doc) {
  std::string out;
  outline(doc, doc.root(), 0, out);
  return out;
}

namespace {

// The parser reads from a stream; this one reads the text in place.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

// Thrown by the builder to end the parse at a bound, and caught where the
// parse is started: yaml-cpp reports its own faults by exceptions too, and
// none goes further than this file.
struct Bound {
  std::string reason;
};

// Thrown when a token is in a key or below one: yaml-cpp bounds a simple
// key's length, so there the shortened text may not parse as the text
// would. The stream is read again without the shortcut.
struct KeyToken {};

constexpr std::uint32_t kOpen = std::numeric_limits<std::uint32_t>::max();

std::uint32_t narrow(size_t n) {
  return static_cast<std::uint32_t>(
      std::min<size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t line_of(const YAML::Mark& mark) {
  return mark.line < 0 ? 0 : narrow(static_cast<size_t>(mark.line) + 1);
}

// Where a mark was in the text, when the parser read a shortened one.
size_t pos_of(const YAML::Mark& mark, const Base64Shortcut& cut) {
  const size_t pos = mark.pos < 0 ? 0 : static_cast<size_t>(mark.pos);
  return cut.active() ? cut.original_offset(pos) : pos;
}

std::string where(const YAML::Mark& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " +
         std::to_string(mark.column + 1);
}

// Where the parser's events were last, and how many came there.
struct Progress {
  int pos = -1;
  size_t events = 0;
};

// Builds one document from the parser's events. An alias adds no node: its
// place names the anchored node, and the nodes the anchored node reaches
// count against the document's alias bound, so that a walk of the tree
// visits no more than the stream's nodes and that bound.
class TreeBuilder : public YAML::EventHandler {
 public:
  TreeBuilder(YamlDocument& doc, Progress& progress, const Base64Shortcut& cut)
      : doc_(doc), progress_(progress), cut_(cut) {}

  void OnDocumentStart(const YAML::Mark& mark) override {
    check_progress(mark);
    start_ = pos_of(mark, cut_);
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    leaf(mark, YamlKind::null, anchor, {});
  }
  void OnScalar(const YAML::Mark& mark, const std::string&,
                YAML::anchor_t anchor, const std::string& value) override {
    leaf(mark, YamlKind::scalar, anchor, value);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    check_size(mark, 0);
    // An anchor still open is one of the alias's own ancestors: a loop.
    if (anchor >= anchors_.size() || anchors_[anchor] == kOpen) {
      throw Bound{"YAML alias inside its own anchor at line " +
                  std::to_string(line_of(mark))};
    }
    const std::uint32_t target = anchors_[anchor];
    aliased_ += doc_.nodes[target].reach;
    if (aliased_ > kYamlAliasLimit) {
      throw Bound{"YAML aliases reach more than 1,000 nodes"};
    }
    attach(target);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&,
                       YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, YamlKind::sequence, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&,
                  YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(mark, YamlKind::map, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    std::uint32_t node;
    YAML::anchor_t anchor;
    bool key;
    std::vector<std::uint32_t> children;
  };

  // yaml-cpp 0.7 can go round without reading on: a comma after a flow
  // map that is the whole document gives empty document after empty
  // document. So the events at one place are counted, across documents;
  // no YAML needs more than a few there.
  void check_progress(const YAML::Mark& mark) {
    if (mark.pos != progress_.pos) {
      progress_.pos = mark.pos;
      progress_.events = 0;
    } else if (++progress_.events > kEventsInPlace) {
      throw Bound{"YAML does not parse at " + where(mark) +
                  ": the parser reads no further"};
    }
  }

  // The parser hands over a scalar whole, so a document is measured by
  // where each event starts, and a scalar by where it ends.
  void check_size(const YAML::Mark& mark, size_t length) {
    check_progress(mark);
    const size_t pos = pos_of(mark, cut_);
    if (pos < start_) {
      return;
    }
    if (pos - start_ + length > kYamlDocumentLimit) {
      throw Bound{"YAML document larger than 16 MiB"};
    }
  }

  std::uint32_t add(const YAML::Mark& mark, YamlKind kind) {
    YamlNode n;
    n.kind = kind;
    n.line = line_of(mark);
    doc_.nodes.push_back(n);
    return narrow(doc_.nodes.size() - 1);
  }

  void name(YAML::anchor_t anchor, std::uint32_t node) {
    if (anchor == YAML::NullAnchor) {
      return;
    }
    if (anchor >= anchors_.size()) {
      anchors_.resize(anchor + 1, kOpen);
    }
    anchors_[anchor] = node;
  }

  void attach(std::uint32_t node) {
    if (!open_.empty()) {
      open_.back().children.push_back(node);
    }
  }

  // A key, or a node below one.
  bool in_key() const {
    if (keys_ > 0) {
      return true;
    }
    return !open_.empty() &&
           doc_.nodes[open_.back().node].kind == YamlKind::map &&
           open_.back().children.size() % 2 == 0;
  }

  void leaf(const YAML::Mark& mark, YamlKind kind, YAML::anchor_t anchor,
            const std::string& value) {
    const size_t begin = doc_.text.size();
    if (cut_.holds_token(value)) {
      if (in_key()) {
        throw KeyToken{};
      }
      cut_.restore(value, doc_.text);
    } else {
      doc_.text += value;
    }
    const size_t size = doc_.text.size() - begin;
    check_size(mark, size);
    const std::uint32_t node = add(mark, kind);
    doc_.nodes[node].begin = narrow(begin);
    doc_.nodes[node].size = narrow(size);
    name(anchor, node);
    attach(node);
  }

  void open(const YAML::Mark& mark, YamlKind kind, YAML::anchor_t anchor) {
    check_size(mark, 0);
    const bool key = in_key();
    const std::uint32_t node = add(mark, kind);
    if (anchor != YAML::NullAnchor) {
      name(anchor, kOpen);
    }
    keys_ += key ? 1 : 0;
    open_.push_back({node, anchor, key, {}});
  }

  void close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    keys_ -= done.key ? 1 : 0;
    YamlNode& n = doc_.nodes[done.node];
    n.begin = narrow(doc_.children.size());
    n.size = narrow(done.children.size());
    size_t reach = 1;
    for (const std::uint32_t c : done.children) {
      reach = std::min(reach + doc_.nodes[c].reach, kYamlAliasLimit + 1);
    }
    n.reach = narrow(reach);
    doc_.children.insert(doc_.children.end(), done.children.begin(),
                         done.children.end());
    name(done.anchor, done.node);
    attach(done.node);
  }

  static constexpr size_t kEventsInPlace = 1000;

  YamlDocument& doc_;
  Progress& progress_;
  const Base64Shortcut& cut_;
  size_t start_ = 0;
  size_t keys_ = 0;  // open collections that are keys or below one
  size_t aliased_ = 0;
  std::vector<std::uint32_t> anchors_;
  std::vector<Open> open_;
};

// A line that begins with "---" or "..." and a space or its end marks a
// document's start or end wherever it stands, as YAML forbids such lines
// in content; so the documents' sizes are known before the parser, which
// reads a scalar whole, is given a byte.
bool document_too_large(std::string_view text) {
  size_t start = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    const std::string_view mark = line.substr(0, 3);
    if ((mark == "---" || mark == "...") &&
        (line.size() == 3 || line[3] == ' ' || line[3] == '\t' ||
         line[3] == '\r')) {
      start = at;
    }
    if (end - start > kYamlDocumentLimit) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::string parser_fault(const YAML::Exception& e) {
  std::string fault = "YAML does not parse";
  if (!e.mark.is_null()) {
    fault += " at " + where(e.mark);
  }
  return fault + ": " + e.msg;
}

// Parses the text the shortcut gives (or the text itself), calling take
// with each document after the first skip; taken counts the documents
// read.
bool parse_stream(const Base64Shortcut& cut,
                  const std::function<void(const YamlDocument&)>& take,
                  size_t skip, size_t& taken, std::string& fault) {
  TextBuffer buffer(cut.active() ? std::string_view(cut.text) : cut.original);
  std::istream in(&buffer);
  try {
    YAML::Parser parser(in);
    Progress progress;
    for (;;) {
      YamlDocument doc;
      TreeBuilder builder(doc, progress, cut);
      if (!parser.HandleNextDocument(builder)) {
        return true;
      }
      if (doc.nodes.empty()) {
        doc.nodes.emplace_back();
      }
      if (++taken > skip) {
        take(doc);
      }
    }
  } catch (const Bound& bound) {
    fault = bound.reason;
  } catch (const YAML::Exception& e) {
    fault = parser_fault(e);
  } catch (const std::exception&) {
    fault = "YAML does not parse";
  }
  return false;
}

}  // namespace

bool for_each_yaml_document(
    std::string_view text, const std::function<void(const YamlDocument&)>& take,
    std::string& fault, size_t base64_minimum) {
  if (document_too_large(text)) {
    fault = "YAML document larger than 16 MiB";
    return false;
  }
  const Base64Shortcut cut = set_aside_base64(text, base64_minimum);
  size_t taken = 0;
  try {
    const bool read = parse_stream(cut, take, 0, taken, fault);
    if (read || !cut.active()) {
      return read;
    }
  } catch (const KeyToken&) {
  }
  // The documents before this one were read as the text reads them; the
  // text is read again from its start for the rest, and so a fault says
  // where it is in the text, not in the shortened text.
  fault.clear();
  const size_t skip = taken;
  taken = 0;
  return parse_stream(Base64Shortcut{text, {}, {}, {}}, take, skip, taken,
                      fault);
}

}  // namespace certcheck
