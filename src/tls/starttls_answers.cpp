// The readers of the servers' answers, one per frame. They see one piece at
// a time, already bounded, and keep nothing but what AnswerSoFar holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "certcheck/hex.h"
#include "tls/starttls_script.h"

namespace tls {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view first_word(std::string_view s) {
  return s.substr(0, s.find(' '));
}

// starts_with_word says whether s starts with word, in any case, followed by
// a space or nothing.
bool starts_with_word(std::string_view s, std::string_view word) {
  return same_text(s.substr(0, word.size()), word) &&
         (s.size() == word.size() || s[word.size()] == ' ');
}

bool in_list(std::string_view word, std::string_view list) {
  while (!list.empty()) {
    const size_t bar = list.find('|');
    if (list.substr(0, bar) == word) {
      return true;
    }
    list = bar == std::string_view::npos ? "" : list.substr(bar + 1);
  }
  return false;
}

// The verdict on the last piece of an answer: whether it is the one that
// goes on, and offered what the step looks for.
Answer settle(const Step& step, std::string_view answer,
              const AnswerSoFar& heard) {
  if (answer == step.text) {
    return step.offer.empty() || heard.offered ? Answer::ok : Answer::unoffered;
  }
  return in_list(answer, step.unknown) ? Answer::unoffered : Answer::refused;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "250-STARTTLS" and "250 STARTTLS" offer; inside a multi-line reply any
// line may come until its code comes back with a space, which ends it.
Answer read_coded(const Step& step, std::string_view line, AnswerSoFar& heard) {
  const bool coded = line.size() >= 3 && is_digit(line[0]) &&
                     is_digit(line[1]) && is_digit(line[2]) &&
                     (line.size() == 3 || line[3] == ' ' || line[3] == '-');
  if (heard.open_code.empty() && !coded) {
    return Answer::stranger;
  }
  if (!step.offer.empty() && line.size() > 4 &&
      line.substr(0, 3) == step.text &&
      same_text(first_word(line.substr(4)), step.offer)) {
    heard.offered = true;
  }
  const bool last = coded && (line.size() == 3 || line[3] == ' ');
  if (heard.open_code.empty() && !last) {
    heard.open_code = line.substr(0, 3);
    return Answer::more;
  }
  if (!heard.open_code.empty() &&
      !(last && line.substr(0, 3) == heard.open_code)) {
    return Answer::more;
  }
  return settle(step, line.substr(0, 3), heard);
}

// The greeting's answer is "* OK", which may carry [CAPABILITY ...]; the
// reply's is tagged, after any untagged lines.
Answer read_imap(const Step& step, std::string_view line) {
  const std::string_view tag = first_word(step.text);
  if (!same_text(first_word(line), tag)) {
    return first_word(line) == "*" ? Answer::more : Answer::stranger;
  }
  if (!starts_with_word(line, step.text)) {
    return Answer::refused;
  }
  if (step.offer.empty()) {
    return Answer::ok;
  }
  static constexpr std::string_view kList = "[CAPABILITY ";
  for (size_t at = 0; at + kList.size() <= line.size(); ++at) {
    if (same_text(line.substr(at, kList.size()), kList)) {
      std::string_view list = line.substr(at + kList.size());
      list = list.substr(0, list.find(']'));
      while (!list.empty()) {
        if (same_text(first_word(list), step.offer)) {
          return Answer::ok;
        }
        const size_t space = list.find(' ');
        list = space == std::string_view::npos ? "" : list.substr(space + 1);
      }
      return Answer::unoffered;
    }
  }
  return Answer::ok;
}

Answer read_pop3(const Step& step, std::string_view line) {
  if (starts_with_word(line, step.text)) {
    return Answer::ok;
  }
  return starts_with_word(line, "-ERR") ? Answer::refused : Answer::stranger;
}

// Capabilities are quoted strings, the first word of a line; the answer is
// OK, NO or BYE.
Answer read_sieve(const Step& step, std::string_view line, AnswerSoFar& heard) {
  if (!line.empty() && (line[0] == '"' || line[0] == '{')) {
    if (!step.offer.empty() && same_text(first_word(line), step.offer)) {
      heard.offered = true;
    }
    return Answer::more;
  }
  if (starts_with_word(line, step.text)) {
    return settle(step, step.text, heard);
  }
  return starts_with_word(line, "NO") || starts_with_word(line, "BYE")
             ? Answer::refused
             : Answer::stranger;
}

// The name of a tag without its namespace prefix: "features" of
// "<stream:features>" and of "</stream:features>".
std::string_view local_name(std::string_view tag) {
  tag.remove_prefix(tag.size() > 1 && tag[1] == '/' ? 2 : 1);
  const size_t end = tag.find_first_of(" \t\r\n/>");
  tag = tag.substr(0, end);
  const size_t colon = tag.rfind(':');
  return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// The answer is the end of the element step names (<stream:features>, then
// <proceed/>); a stream error or a <failure/> refuses. Nothing but the
// prolog may come before the stream opens.
Answer read_xmpp(const Step& step, std::string_view tag, AnswerSoFar& heard,
                 std::string& detail) {
  if (tag.size() > 1 && (tag[1] == '?' || tag[1] == '!')) {
    return Answer::more;
  }
  const bool closing = tag.size() > 1 && tag[1] == '/';
  const bool empty = tag.size() > 2 && tag[tag.size() - 2] == '/';
  const std::string_view name = local_name(tag);
  if (!heard.stream_open) {
    heard.stream_open = name == "stream" && !closing;
    return heard.stream_open ? Answer::more : Answer::stranger;
  }
  if (heard.stream_error && !closing) {
    detail = "stream error ";
    detail += name;
    return Answer::refused;
  }
  if (name == "error" && !closing) {
    heard.stream_error = true;
    return empty ? (detail = "stream error", Answer::refused) : Answer::more;
  }
  if (name == "failure" && !closing) {
    return Answer::refused;
  }
  if (!step.offer.empty() && name == step.offer && !closing) {
    heard.offered = true;
  }
  if (name == step.text && (closing || empty)) {
    return settle(step, step.text, heard);
  }
  return Answer::more;
}
}  // namespace

Answer read_piece(Frame frame, const Step& step, std::string_view piece,
                  AnswerSoFar& heard, std::string& detail) {
  detail = piece;
  switch (frame) {
    case Frame::coded:
      return read_coded(step, piece, heard);
    case Frame::imap:
      return read_imap(step, piece);
    case Frame::pop3:
      return read_pop3(step, piece);
    case Frame::sieve:
      return read_sieve(step, piece, heard);
    case Frame::xmpp:
      return read_xmpp(step, piece, heard, detail);
    case Frame::postgres:
    case Frame::ldap:
    case Frame::mysql:
      return read_message(frame, step, piece, detail);
    case Frame::none:
      break;
  }
  return Answer::stranger;
}

// The escapes are those the report writes a subject with (\t, \n, \xNN in
// capitals), so a server's words read the same wherever they are shown.
std::string printable(std::string_view text) {
  static constexpr size_t kCut = 120;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x20 && u < 0x7f;
    const bool named = c == '\t' || c == '\n';
    const size_t width = plain ? 1 : named ? 2 : 4;
    if (out.size() + width > kCut) {
      out += "...";
      break;
    }
    if (plain) {
      out += c;
    } else if (named) {
      out += c == '\t' ? "\\t" : "\\n";
    } else {
      out += "\\x";
      certcheck::append_hex(out, text.substr(i, 1));
    }
  }
  return out;
}

}  // namespace tls
