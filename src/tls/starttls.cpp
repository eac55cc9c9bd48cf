// The dialogue walks its protocol's row of the table: it says each send
// step's words and reads each answer piece by piece. A piece is bounded
// before it is kept, and the whole dialogue is counted, so a hostile server
// costs at most one piece of memory.
#include "tls/starttls.h"

#include <string>
#include <string_view>
#include <utility>

#include "tls/starttls_script.h"

namespace tls {

namespace {

std::string fill(std::string_view text, std::string_view host,
                 std::string_view ehlo) {
  std::string out;
  while (!text.empty()) {
    const size_t brace = text.find('{');
    out += text.substr(0, brace);
    if (brace == std::string_view::npos) {
      break;
    }
    text.remove_prefix(brace);
    if (text.substr(0, 6) == "{host}") {
      out += host;
      text.remove_prefix(6);
    } else if (text.substr(0, 6) == "{ehlo}") {
      out += ehlo;
      text.remove_prefix(6);
    } else {
      out += '{';
      text.remove_prefix(1);
    }
  }
  return out;
}

// Whether a stranger's words are text worth showing in the reason.
bool speaks_text(Frame frame) {
  return frame != Frame::postgres && frame != Frame::ldap &&
         frame != Frame::mysql;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// An empty EHLO name would be a syntax error; the caller's default is the
// machine's name, and this is only the last resort.
Dialogue::Dialogue(Protocol protocol, std::string host, std::string ehlo)
    : script_(&script_of(protocol)),
      host_(std::move(host)),
      ehlo_(ehlo.empty() ? std::string("localhost") : std::move(ehlo)) {
  advance();
}

std::string Dialogue::take_output() {
  std::string out;
  out.swap(output_);
  if (ready_when_taken_ && state_ == DialogueState::talking) {
    state_ = DialogueState::ready;
  }
  return out;
}

size_t Dialogue::feed(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size() && state_ == DialogueState::talking &&
         step_ < script_->count) {
    const char c = bytes[used++];
    if (++total_ > kMaxDialogueBytes) {
      fail("dialogue longer than 64 KiB");
      break;
    }
    take(c);
  }
  return used;
}

void Dialogue::closed() {
  if (state_ == DialogueState::talking) {
    fail("connection closed in the STARTTLS dialogue");
  }
}

// Says every send step up to the next answer, or turns ready past the last.
void Dialogue::advance() {
  heard_.offered = false;
  heard_.open_code.clear();
  heard_.stream_error = false;
  while (step_ < script_->count && script_->steps[step_].op == Op::send) {
    output_ += fill(script_->steps[step_].text, host_, ehlo_);
    ++step_;
  }
  if (step_ == script_->count) {
    if (output_.empty()) {
      state_ = DialogueState::ready;
    } else {
      ready_when_taken_ = true;
    }
  }
}

void Dialogue::take(char c) {
  switch (script_->frame) {
    case Frame::coded:
    case Frame::imap:
    case Frame::pop3:
    case Frame::sieve:
      take_line_byte(c);
      break;
    case Frame::xmpp:
      take_xmpp_byte(c);
      break;
    case Frame::postgres:
    case Frame::ldap:
    case Frame::mysql:
      take_message_byte(c);
      break;
    case Frame::none:
      break;
  }
}

void Dialogue::take_line_byte(char c) {
  if (c == '\n') {
    if (!piece_.empty() && piece_.back() == '\r') {
      piece_.pop_back();
    }
    judge();
    piece_.clear();
  } else if (piece_.size() == kMaxDialogueLine) {
    fail_too_long();
  } else {
    piece_ += c;
  }
}

// Text between tags is skipped, but before the stream opens only blanks
// may come: anything else is read as a line, to name the stranger by it. A
// '>' inside a quoted value does not end a tag.
void Dialogue::take_xmpp_byte(char c) {
  if (garbage_) {
    take_line_byte(c);
  } else if (!in_tag_) {
    if (c == '<') {
      in_tag_ = true;
      piece_.assign(1, c);
    } else if (!heard_.stream_open && !is_space(c)) {
      garbage_ = true;
      piece_.assign(1, c);
    }
  } else if (piece_.size() == kMaxDialogueLine) {
    fail_too_long();
  } else {
    piece_ += c;
    if (quote_ != 0) {
      quote_ = c == quote_ ? '\0' : quote_;
    } else if (c == '\'' || c == '"') {
      quote_ = c;
    } else if (c == '>') {
      in_tag_ = false;
      judge();
      piece_.clear();
    }
  }
}

// A message's header says its size, which is checked against the bound
// before its body is kept.
void Dialogue::take_message_byte(char c) {
  piece_ += c;
  bool malformed = false;
  const size_t size = message_size(script_->frame, piece_, malformed);
  if (malformed) {
    fail(std::string(script_->stranger));
  } else if (size > kMaxDialogueLine) {
    fail_too_long();
  } else if (size != 0 && piece_.size() == size) {
    judge();
    piece_.clear();
  }
}

void Dialogue::judge() {
  std::string detail = piece_;
  const Answer answer = garbage_
                            ? Answer::stranger
                            : read_piece(script_->frame, script_->steps[step_],
                                         piece_, heard_, detail);
  switch (answer) {
    case Answer::more:
      break;
    case Answer::ok:
      ++step_;
      advance();
      break;
    case Answer::unoffered:
      fail("no STARTTLS offered");
      break;
    case Answer::refused:
      fail("STARTTLS refused: " + printable(detail));
      break;
    case Answer::stranger: {
      std::string reason(script_->stranger);
      if (speaks_text(script_->frame) && !detail.empty()) {
        reason += ": ";
        reason += printable(detail);
      }
      fail(std::move(reason));
      break;
    }
  }
}

void Dialogue::fail(std::string reason) {
  state_ = DialogueState::failed;
  reason_ = std::move(reason);
  piece_.clear();
}

void Dialogue::fail_too_long() {
  fail(script_->steps[step_].op == Op::greeting ? "greeting longer than 4 KiB"
                                                : "reply longer than 4 KiB");
}

}  // namespace tls
