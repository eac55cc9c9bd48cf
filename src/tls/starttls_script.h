// The table of STARTTLS dialogues and the readers of their answers, inside
// src/tls: the dialogue walks a protocol's row, and each reader says what
// one line, tag or message of the server's means. All of it is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tls/protocol.h"
#include "tls/starttls.h"

namespace tls {

// How the server's answers are cut into pieces and read.
enum class Frame : std::uint8_t {
  none,      // nothing is read
  coded,     // "220-..." lines, then "220 ...", as SMTP and FTP answer
  imap,      // "* ..." untagged lines, then the tagged one
  pop3,      // one "+OK" or "-ERR" line
  sieve,     // "\"NAME\" ..." capability lines, then OK, NO or BYE
  xmpp,      // the tags of an XML stream
  postgres,  // one byte
  ldap,      // one BER message
  mysql,     // one packet: 3 bytes of length, a sequence byte, the payload
};

enum class Op : std::uint8_t {
  send,      // say text, with {ehlo} and {host} filled in
  greeting,  // read what the server says unasked
  reply,     // read the answer to what was said
};

// For an answer, text is the one that goes on (a code, a status word, a tag
// name, a result code); offer is what the answer must also show, or no
// STARTTLS is offered; unknown lists, '|' between, the answers that say the
// command is not known, which is no offer either. Any other answer is a
// refusal, and one that does not parse comes from a stranger.
struct Step {
  Op op;
  std::string_view text;
  std::string_view offer;
  std::string_view unknown;
};

struct DialogueScript {
  Frame frame;
  std::string_view stranger;  // "not an SMTP server"
  const Step* steps;
  size_t count;
};

// script_of returns the protocol's row of the table, which lives for the
// whole run.
const DialogueScript& script_of(Protocol protocol);

// What one piece of an answer means: more of the answer is to come, it goes
// on, no STARTTLS is offered, it is refused (detail says how, in the
// server's words), or the server speaks another protocol.
enum class Answer : std::uint8_t { more, ok, unoffered, refused, stranger };

// read_piece says what piece, one line without its line end, one tag, or
// one whole message, means in frame as the answer to step. heard carries
// what came before within the same answer; detail is set for a refusal.
Answer read_piece(Frame frame, const Step& step, std::string_view piece,
                  AnswerSoFar& heard, std::string& detail);

// read_message is read_piece for the binary frames: postgres, ldap, mysql.
Answer read_message(Frame frame, const Step& step, std::string_view message,
                    std::string& detail);

// message_size returns the whole size of the binary message that piece
// starts, header included, or 0 while its header is still incomplete; it
// sets malformed when no message of the frame starts so.
size_t message_size(Frame frame, std::string_view piece, bool& malformed);

// printable returns a server's words fit for a reason: a tab as \t and
// the other bytes outside printable ASCII as \xNN, as the report escapes a
// subject, and "..." where it is cut, at 120 characters.
std::string printable(std::string_view text);

}  // namespace tls
