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
