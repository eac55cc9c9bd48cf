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

enum class DialogueState {
  talking,  // waiting for the server, or for take_output to be sent
  ready,    // the next byte sent is the ClientHello
  failed,   // see reason()
};

class Dialogue {
 public:
  // host is the target's host, which XMPP names in its stream header; ehlo
  // is the name SMTP introduces itself with.
  Dialogue(Protocol protocol, std::string host, std::string ehlo);

  // take_output returns the bytes to send the server now, once each.
  std::string take_output();
  // feed takes bytes the server sent and returns how many belong to the
  // dialogue; once it is ready, the rest belong to TLS.
  size_t feed(std::string_view bytes);
  // closed says the server closed the connection.
  void closed();

  DialogueState state() const { return state_; }
  // Why it failed: "no STARTTLS offered", "STARTTLS refused: 454 4.7.0 TLS
  // not available", "greeting longer than 4 KiB", ...
  const std::string& reason() const { return reason_; }

 private:
  // The helper that writes this fills in what the dialogues need.
  DialogueState state_ = DialogueState::talking;
  std::string reason_;
};

}  // namespace tls
