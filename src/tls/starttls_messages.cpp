// The binary answers: PostgreSQL's one byte, LDAP's BER ExtendedResponse and
// MySQL's initial handshake packet. Each arrives whole and bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tls/starttls_script.h"

namespace tls {

namespace {

std::uint8_t byte_at(std::string_view s, size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

// ber_header reads a BER tag and definite length at the front of s: it
// returns the header's size and sets length, or returns 0 when there is no
// whole header yet or it is malformed (an indefinite length, or one of more
// than four bytes). Some servers send four length bytes for a short length.
size_t ber_header(std::string_view s, size_t& length, bool& malformed) {
  if (s.size() < 2) {
    return 0;
  }
  const std::uint8_t first = byte_at(s, 1);
  if (first < 0x80) {
    length = first;
    return 2;
  }
  const size_t count = first & 0x7fU;
  if (count == 0 || count > 4) {
    malformed = true;
    return 0;
  }
  if (s.size() < 2 + count) {
    return 0;
  }
  length = 0;
  for (size_t i = 0; i < count; ++i) {
    length = (length << 8) | byte_at(s, 2 + i);
  }
  // Far past any bound, and no sum with it overflows.
  length = std::min(length, size_t{1} << 24);
  return 2 + count;
}

// ber_next takes the element at the front of s if it has the tag: its
// contents go to contents and s moves past it.
bool ber_next(std::string_view& s, std::uint8_t tag,
              std::string_view& contents) {
  bool malformed = false;
  size_t length = 0;
  const size_t header = ber_header(s, length, malformed);
  if (header == 0 || byte_at(s, 0) != tag || length > s.size() - header) {
    return false;
  }
  contents = s.substr(header, length);
  s.remove_prefix(header + length);
  return true;
}

// LDAPMessage { messageID, ExtendedResponse [APPLICATION 24] { resultCode,
// matchedDN, diagnosticMessage, ... } }.
Answer read_ldap(const Step& step, std::string_view message,
                 std::string& detail) {
  std::string_view body;
  std::string_view id;
  std::string_view response;
  std::string_view code;
  std::string_view dn;
  std::string_view diagnostic;
  if (!ber_next(message, 0x30, body) || !ber_next(body, 0x02, id) ||
      !ber_next(body, 0x78, response) || !ber_next(response, 0x0a, code) ||
      code.empty() || code.size() > 2 || !ber_next(response, 0x04, dn) ||
      !ber_next(response, 0x04, diagnostic)) {
    return Answer::stranger;
  }
  size_t result = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    result = (result << 8) | byte_at(code, i);
  }
  detail = std::to_string(result);
  if (detail == step.text) {
    return Answer::ok;
  }
  if (detail == step.unknown) {
    return Answer::unoffered;
  }
  if (!diagnostic.empty()) {
    detail += ' ';
    detail += diagnostic;
  }
  return Answer::refused;
}

// Protocol 10: the server's version, NUL-ended, its thread id, the first 8
// bytes of its challenge, a filler byte and the low two bytes of its
// capability flags, of which CLIENT_SSL is 0x0800. An error packet (0xff, a
// two-byte code, maybe '#' and a five-byte state, the message) refuses.
Answer read_mysql(std::string_view packet, std::string& detail) {
  const std::string_view payload = packet.substr(4);
  if (payload.empty()) {
    return Answer::stranger;
  }
  if (byte_at(payload, 0) == 0xff && payload.size() >= 3) {
    std::string_view message = payload.substr(3);
    if (message.size() >= 6 && message[0] == '#') {
      message.remove_prefix(6);
    }
    detail = std::to_string(byte_at(payload, 1) + 256U * byte_at(payload, 2));
    detail += ' ';
    detail += message;
    return Answer::refused;
  }
  const size_t nul = payload.find('\0', 1);
  if (byte_at(payload, 0) != 10 || nul == std::string_view::npos ||
      payload.size() < nul + 1 + 4 + 8 + 1 + 2) {
    return Answer::stranger;
  }
  const size_t flags = nul + 1 + 4 + 8 + 1;
  return (byte_at(payload, flags + 1) & 0x08U) != 0 ? Answer::ok
                                                    : Answer::unoffered;
}

}  // namespace

Answer read_message(Frame frame, const Step& step, std::string_view message,
                    std::string& detail) {
  switch (frame) {
    case Frame::postgres:
      if (message == step.text) {
        return Answer::ok;
      }
      return message == step.unknown ? Answer::unoffered : Answer::stranger;
    case Frame::ldap:
      return read_ldap(step, message, detail);
    case Frame::mysql:
      return read_mysql(message, detail);
    default:
      break;
  }
  return Answer::stranger;
}

size_t message_size(Frame frame, std::string_view piece, bool& malformed) {
  switch (frame) {
    case Frame::postgres:
      return 1;
    case Frame::ldap: {
      if (byte_at(piece, 0) != 0x30) {
        malformed = true;
        return 0;
      }
      size_t length = 0;
      const size_t header = ber_header(piece, length, malformed);
      return header == 0 ? 0 : header + length;
    }
    case Frame::mysql: {
      if (piece.size() < 4) {
        return 0;
      }
      const size_t length = byte_at(piece, 0) +
                            size_t{256} * byte_at(piece, 1) +
                            size_t{65536} * byte_at(piece, 2);
      malformed = length == 0;
      return 4 + length;
    }
    default:
      break;
  }
  malformed = true;
  return 0;
}

}  // namespace tls
