// Endpoint targets as typed: "smtp://mail.example.test:587",
// "tls://[::1]:8443", and the --resolve pins that say where a host is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tls/protocol.h"

namespace tls {

struct Target {
  std::string text;  // as typed, which the records show as their path
  Protocol protocol = Protocol::tls;
  std::string host;  // a name, or an address without its brackets
  std::uint16_t port = 0;
  bool host_is_address = false;  // an IPv4 or IPv6 literal, sent no SNI
};

// is_endpoint says whether an operand names an endpoint: it starts with a
// scheme, "letters://". Anything else is a file.
bool is_endpoint(std::string_view operand);

// parse_target reads an endpoint operand. A path, query or fragment after
// the host is ignored. Returns nothing, with why set, for an unknown
// scheme, a bad or missing port, an empty host, or user information.
std::optional<Target> parse_target(std::string_view text, std::string& why);

// The longest name that goes onto the wire: a DNS name's limit.
constexpr size_t kMaxNameBytes = 255;

// is_dns_name says whether text can go onto the wire as a host name: at
// most kMaxNameBytes of letters, digits, '-' and '_', in labels that are
// not empty between dots, a final dot allowed. Control characters, blanks
// and every other byte that a dialogue could take for syntax are refused;
// a label's length is the resolver's to judge, in its own words.
bool is_dns_name(std::string_view text);

// is_server_name says whether text can be sent as a server name (SNI): a
// DNS name that is not an IPv4 address, which the extension never carries.
bool is_server_name(std::string_view text);

// is_ehlo_name says whether text can follow SMTP's EHLO: a DNS name, or an
// address literal, "[192.0.2.1]" or "[IPv6:2001:db8::1]".
bool is_ehlo_name(std::string_view text);

// A --resolve pin: HOST:PORT connects to these addresses instead.
struct Pin {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> addresses;  // without brackets
};

// parse_pin reads HOST:PORT:ADDR[,ADDR...]; an IPv6 host or address may be
// bracketed. Returns nothing, with why set, when it is malformed.
std::optional<Pin> parse_pin(std::string_view text, std::string& why);

// pin_for returns the first pin for the target's host (in any case) and
// port, or null.
const Pin* pin_for(const std::vector<Pin>& pins, const Target& target);

}  // namespace tls
