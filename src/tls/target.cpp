#include "tls/target.h"

#include <openssl/x509v3.h>

#include <array>
#include <cctype>

namespace tls {
namespace {

// One row of kSchemes: the lowercase name as typed, its default port, and how TLS starts on it.
struct Scheme {
  std::string_view name;
  std::uint16_t port;  // 0: the port must be given
  Protocol protocol;
};

// The schemes an endpoint is named by, with how TLS starts on each.
constexpr std::array<Scheme, 19> kSchemes = {{
    {"https", 443, Protocol::tls},
    {"tls", 0, Protocol::tls},
    {"smtps", 465, Protocol::tls},
    {"imaps", 993, Protocol::tls},
    {"pop3s", 995, Protocol::tls},
    {"ldaps", 636, Protocol::tls},
    {"ftps", 990, Protocol::tls},
    {"smtp", 25, Protocol::smtp},
    {"submission", 587, Protocol::smtp},
    {"imap", 143, Protocol::imap},
    {"pop3", 110, Protocol::pop3},
    {"ftp", 21, Protocol::ftp},
    {"ldap", 389, Protocol::ldap},
    {"postgres", 5432, Protocol::postgres},
    {"postgresql", 5432, Protocol::postgres},
    {"mysql", 3306, Protocol::mysql},
    {"xmpp", 5222, Protocol::xmpp_client},
    {"xmpp-server", 5269, Protocol::xmpp_server},
    {"sieve", 4190, Protocol::sieve},
}};

// Schemes and host names are compared without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b) {
  // Strings of different lengths never match. Each byte is cast to unsigned char before
  // std::tolower, because a negative char is not a valid argument.
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A linear scan that returns the first match. Every name in kSchemes is distinct, so the first
// match is the only one.
const Scheme* scheme_named(std::string_view name) {
  for (const Scheme& s : kSchemes) {
    if (same_name(name, s.name)) {
      return &s;
    }
  }
  return nullptr;
}

// Where the scheme's "://" is, or npos when the operand has no scheme.
size_t scheme_end(std::string_view operand) {
  const size_t colon = operand.find("://");
  if (colon == std::string_view::npos || colon == 0) {
    return std::string_view::npos;
  }
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(operand[i]);
    const bool first = i == 0;
    if (!(std::isalpha(c) ||
          (!first && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) {
      return std::string_view::npos;
    }
  }
  return colon;
}

// The length of the address's bytes: 4 for IPv4, 16 for IPv6, else 0.
int address_length(std::string_view host) {
  // The parser reads a C string: a NUL would hide what follows it.
  if (host.find('\0') != std::string_view::npos) {
    return 0;
  }
  // a2i_IPADDRESS yields 4 bytes for a dotted quad, 16 for an IPv6 text, or null for anything
  // else. Only the length is kept before the string is freed.
  ASN1_OCTET_STRING* bytes = a2i_IPADDRESS(std::string(host).c_str());
  const int length = bytes != nullptr ? ASN1_STRING_length(bytes) : 0;
  ASN1_OCTET_STRING_free(bytes);
  return length;
}

bool is_ipv4(std::string_view host) { return address_length(host) == 4; }
bool is_ipv6(std::string_view host) { return address_length(host) == 16; }

std::optional<std::uint16_t> port_of(std::string_view text) {
  // Capping the text at five digits bounds value at 99999, so the multiplication cannot overflow.
  // "65536" and "0" are refused below, while "08080" is accepted as 8080.
  if (text.empty() || text.size() > 5) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Splits "host", "host:port", "[v6]" or "[v6]:port"; false when malformed.
bool split_host_port(std::string_view authority, std::string& host,
                     std::string_view& port, bool& bracketed) {
  // For "[::1]:8443" this gives host "::1" and port "8443". For "[]", close is 1 and the host
  // comes out empty, which the caller refuses as an empty host. "[::1]x" is refused because a ':'
  // must follow the bracket.
  bracketed = !authority.empty() && authority.front() == '[';
  if (bracketed) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    host = std::string(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return false;
    }
    port = rest.empty() ? std::string_view() : rest.substr(1);
    return true;
  }
  // rfind and find disagree whenever there are two or more colons, as in "::1", so an unbracketed
  // IPv6 address is refused rather than split at its last colon.
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos &&
      authority.find(':') != colon) {  // an unbracketed IPv6 address
    return false;
  }
  // With no colon, substr(0, npos) takes the whole authority as the host. "host:" yields an empty
  // port, which parse_target tells apart from a missing one.
  host = std::string(authority.substr(0, colon));
  port = colon == std::string_view::npos ? std::string_view()
                                         : authority.substr(colon + 1);
  return true;
}

bool name_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ||
         c == '_';
}

}  // namespace

bool is_dns_name(std::string_view text) {
  // The size is checked before a final dot is dropped, so that dot counts toward the 255 bytes.
  if (text.empty() || text.size() > kMaxNameBytes) {
    return false;
  }
  if (text.back() == '.') {
    text.remove_suffix(1);
  }
  // label_empty is true while the current label has no bytes, so a leading dot or "a..b" fails on
  // its second dot. "a.." keeps one dot after the trim and ends with an empty label, and "." trims
  // to "" and fails.
  bool label_empty = true;
  for (const char c : text) {
    if (c == '.' ? label_empty : !name_byte(c)) {
      return false;
    }
    label_empty = c == '.';
  }
  return !label_empty;
}

bool is_server_name(std::string_view text) {
  return is_dns_name(text) && !is_ipv4(text);
}

bool is_ehlo_name(std::string_view text) {
  // Text that is too short or not bracketed at both ends is judged as a DNS name, so "[]" fails
  // there. "[IPv6:::1]" leaves "::1" after the prefix, which the case-sensitive prefix match
  // requires to be spelled exactly "IPv6:".
  if (text.size() < 3 || text.size() > kMaxNameBytes || text.front() != '[' ||
      text.back() != ']') {
    return is_dns_name(text);
  }
  const std::string_view inside = text.substr(1, text.size() - 2);
  constexpr std::string_view kIpv6 = "IPv6:";
  if (inside.substr(0, kIpv6.size()) == kIpv6) {
    return is_ipv6(inside.substr(kIpv6.size()));
  }
  return is_ipv4(inside);
}

bool is_endpoint(std::string_view operand) {
  return scheme_end(operand) != std::string_view::npos;
}

std::optional<Target> parse_target(std::string_view text, std::string& why) {
  const size_t end = scheme_end(text);
  if (end == std::string_view::npos) {
    why = "no scheme";
    return std::nullopt;
  }
  const Scheme* scheme = scheme_named(text.substr(0, end));
  if (scheme == nullptr) {
    why = "unknown scheme " + std::string(text.substr(0, end));
    return std::nullopt;
  }
  std::string_view authority = text.substr(end + 3);
  // With no '/', '?' or '#', find_first_of gives npos and the whole authority is kept.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The '@' test comes before splitting, so "user@host" is refused with its own reason, not as a
  // malformed host.
  if (authority.find('@') != std::string_view::npos) {
    why = "user information is not taken: the report never logs in";
    return std::nullopt;
  }
  Target t;
  std::string_view port;
  bool bracketed = false;
  if (!split_host_port(authority, t.host, port, bracketed)) {
    why = "malformed host";
    return std::nullopt;
  }
  if (t.host.empty()) {
    why = "empty host";
    return std::nullopt;
  }
  if (bracketed ? !is_ipv6(t.host) : !is_ipv4(t.host) && !is_dns_name(t.host)) {
    why = "malformed host " + t.host;
    return std::nullopt;
  }
  t.host_is_address = bracketed || is_ipv4(t.host);
  // split_host_port returns an empty port for "host:" as well as for "host", so the trailing colon
  // is caught here. This covers "[::1]:" too.
  if (!authority.empty() && authority.back() == ':') {
    why = "empty port";
    return std::nullopt;
  }
  if (port.empty()) {
    // Only schemes with port 0 in kSchemes, such as "tls", require the port to be given.
    if (scheme->port == 0) {
      why = "a port is needed";
      return std::nullopt;
    }
    t.port = scheme->port;
  } else if (const std::optional<std::uint16_t> p = port_of(port)) {
    t.port = *p;
  } else {
    why = "bad port " + std::string(port);
    return std::nullopt;
  }
  t.text = std::string(text);
  t.protocol = scheme->protocol;
  return t;
}

std::optional<Pin> parse_pin(std::string_view text, std::string& why) {
  // why is preset to the usage text so that every early return carries it. Only a bad address
  // replaces it, and success clears it.
  why = "expected HOST:PORT:ADDR[,ADDR...]";
  Pin pin;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    pin.host = std::string(rest.substr(1, close - 1));
    rest = rest.substr(close + 1);
    if (rest.empty() || rest.front() != ':') {
      return std::nullopt;
    }
    rest = rest.substr(1);
  } else {
    // The unbracketed host ends at the first colon, so an IPv6 host written without brackets
    // leaves an empty host and is refused.
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    pin.host = std::string(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  const size_t colon = rest.find(':');
  // When no second colon exists, port_of sees the whole rest. The npos test below refuses it
  // anyway, because no address list follows.
  const std::optional<std::uint16_t> port = port_of(rest.substr(0, colon));
  if (pin.host.empty() || !port || colon == std::string_view::npos) {
    return std::nullopt;
  }
  pin.port = *port;
  rest = rest.substr(colon + 1);
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view address = rest.substr(0, comma);
    if (address.size() >= 2 && address.front() == '[' &&
        address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    if (!is_ipv4(address) && !is_ipv6(address)) {
      why = "not an IP address: " + std::string(address);
      return std::nullopt;
    }
    pin.addresses.emplace_back(address);
    if (comma == std::string_view::npos) {
      break;
    }
    rest = rest.substr(comma + 1);
  }
  why.clear();
  return pin;
}

// The first matching pin wins, so later pins for the same host and port are never used.
const Pin* pin_for(const std::vector<Pin>& pins, const Target& target) {
  for (const Pin& pin : pins) {
    if (pin.port == target.port && same_name(pin.host, target.host)) {
      return &pin;
    }
  }
  return nullptr;
}

}  // namespace tls
