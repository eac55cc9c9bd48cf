// A STARTTLS dialogue: what the client says and what the server's answers
// mean. It does no I/O of its own, so the event loop and the fuzzer drive
// it alike, and memory never grows with what a server sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tls/protocol.h"

namespace tls {

constexpr size_t kMaxDialogueLine = 4096;    // one line of the server's
constexpr size_t kMaxDialogueBytes = 65536;  // all the server says

// One protocol's row of the table of dialogues, in starttls_script.cpp.
struct DialogueScript;

// What the server's answer so far said, which the dialogue keeps between
// its lines: STARTTLS was offered; the code of an open multi-line reply;
// XMPP's stream was opened, or an error of it began.
struct AnswerSoFar {
  bool offered = false;
  std::string open_code;
  bool stream_open = false;
  bool stream_error = false;
};

enum class DialogueState {
  talking,  // waiting for the server, or for take_output to be sent
  ready,    // the next byte sent is the ClientHello
  failed,   // see reason()
};

class Dialogue {
 public:
  // host is the server's name (--servername or the target's host), which XMPP
  // names in its stream header; ehlo is the name SMTP introduces itself with.
  Dialogue(Protocol protocol, std::string host, std::string ehlo);

  // take_output returns the bytes to send the server now, once each. The
  // dialogue turns ready only once its last words are taken; once it has
  // failed, nothing more is to be sent, whatever is left.
  std::string take_output();
  // feed takes bytes the server sent and returns how many belong to the
  // dialogue; once it is ready, the rest belong to TLS.
  size_t feed(std::string_view bytes);
  // closed says the server closed the connection.
  void closed();

  DialogueState state() const { return state_; }
  // Why it failed: "no STARTTLS offered", "STARTTLS refused: 454 4.7.0 TLS
  // not available", "greeting longer than 4 KiB", "reply longer than 4
  // KiB", "dialogue longer than 64 KiB", "not an SMTP server: HTTP/1.1 400
  // Bad Request", "connection closed in the STARTTLS dialogue". The
  // server's words in it are printable and cut short.
  const std::string& reason() const { return reason_; }

 private:
  void advance();
  void take(char c);
  void take_line_byte(char c);
  void take_xmpp_byte(char c);
  void take_message_byte(char c);
  void judge();
  void fail(std::string reason);
  void fail_too_long();

  const DialogueScript* script_;
  size_t step_ = 0;  // the row's step being answered
  std::string host_;
  std::string ehlo_;
  std::string output_;
  bool ready_when_taken_ = false;
  DialogueState state_ = DialogueState::talking;
  std::string reason_;

  // What is being read: one line, tag or message, never more than
  // kMaxDialogueLine bytes, and a count of all that came before. The XMPP
  // scanner is in a tag, maybe in a quoted value, or reading a line of
  // something that is not XML.
  std::string piece_;
  size_t total_ = 0;
  bool in_tag_ = false;
  char quote_ = 0;
  bool garbage_ = false;
  AnswerSoFar heard_;
};

}  // namespace tls
