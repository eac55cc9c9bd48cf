// Endpoint targets and --resolve pins as typed on the command line.
#include "tls/target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tls::Protocol;

// One accepted target and what parse_target must make of it: host_is_address is true for an IPv4
// literal and for a bracketed IPv6 literal, whose host is kept without its brackets.
struct Good {
  const char* text;
  Protocol protocol;
  const char* host;
  unsigned port;
  bool host_is_address;
};

TEST(TargetTest, ReadsEveryScheme) {
  const Good cases[] = {
      {"https://www.example.test", Protocol::tls, "www.example.test", 443,
       false},
      {"HTTPS://Www.Example.Test:8443/path?q#f", Protocol::tls,
       "Www.Example.Test", 8443, false},
      {"tls://10.0.0.1:853", Protocol::tls, "10.0.0.1", 853, true},
      {"tls://[::1]:8443", Protocol::tls, "::1", 8443, true},
      {"https://[2001:db8::1]", Protocol::tls, "2001:db8::1", 443, true},
      {"smtps://mail.example.test", Protocol::tls, "mail.example.test", 465,
       false},
      {"imaps://m", Protocol::tls, "m", 993, false},
      {"pop3s://m", Protocol::tls, "m", 995, false},
      {"ldaps://d", Protocol::tls, "d", 636, false},
      {"ftps://f", Protocol::tls, "f", 990, false},
      {"smtp://mail.example.test", Protocol::smtp, "mail.example.test", 25,
       false},
      {"submission://m", Protocol::smtp, "m", 587, false},
      {"imap://m", Protocol::imap, "m", 143, false},
      {"pop3://m", Protocol::pop3, "m", 110, false},
      {"ftp://f", Protocol::ftp, "f", 21, false},
      {"ldap://d:10389", Protocol::ldap, "d", 10389, false},
      {"postgres://db", Protocol::postgres, "db", 5432, false},
      {"postgresql://db/name", Protocol::postgres, "db", 5432, false},
      {"mysql://db", Protocol::mysql, "db", 3306, false},
      {"xmpp://chat", Protocol::xmpp_client, "chat", 5222, false},
      {"xmpp-server://chat", Protocol::xmpp_server, "chat", 5269, false},
      {"sieve://m", Protocol::sieve, "m", 4190, false},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.text);
    // Every target that parses is also an endpoint, so is_endpoint is never narrower than
    // parse_target.
    EXPECT_TRUE(tls::is_endpoint(c.text));
    std::string why;
    const auto t = tls::parse_target(c.text, why);
    ASSERT_TRUE(t) << why;
    // The text is kept as typed, path and case included, not rebuilt from its parts.
    EXPECT_EQ(t->text, c.text);
    EXPECT_EQ(t->protocol, c.protocol);
    EXPECT_EQ(t->host, c.host);
    EXPECT_EQ(t->port, c.port);
    EXPECT_EQ(t->host_is_address, c.host_is_address);
  }
}

TEST(TargetTest, MalformedTargetsSayWhy) {
  // 127 times "a." is 254 bytes, so adding "ab" makes a 256-byte host whose labels are all short
  // but whose whole length is refused.
  std::string many_labels;  // 254 bytes: "a.a.a. ... a."
  for (int i = 0; i < 127; ++i) {
    many_labels += "a.";
  }
  const std::string nul_after_address("tls://127.0.0.1\0x:443", 21);
  // Each pair is a target and the exact text put in why, which names the part at fault; a host is
  // echoed as typed, even with an escape byte in it.
  const std::pair<std::string, std::string> cases[] = {
      {"gopher://h", "unknown scheme gopher"},
      {"tls://h", "a port is needed"},
      {"https://h:0", "bad port 0"},
      {"https://h:65536", "bad port 65536"},
      {"https://h:x", "bad port x"},
      {"https://h:", "empty port"},
      {"https://", "empty host"},
      {"https://:443", "empty host"},
      {"https://user@h",
       "user information is not taken: the report never logs in"},
      {"https://u:p@h/",
       "user information is not taken: the report never logs in"},
      {"https://::1", "malformed host"},
      {"https://[::1", "malformed host"},
      {"https://[example]:443", "malformed host example"},
      {"https://h h", "malformed host h h"},
      {"https://a..b", "malformed host a..b"},
      {"https://.a", "malformed host .a"},
      {"https://" + many_labels + "ab", "malformed host " + many_labels + "ab"},
      {nul_after_address, "malformed host " + nul_after_address.substr(6, 11)},
      {"tls://a\x1b[2Jb:443", "malformed host a\x1b[2Jb"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(tls::parse_target(text, why));
    EXPECT_EQ(why, want);
  }
}

// What goes onto the wire as a name is a name and nothing more: no line
// break, blank or markup, at most 255 bytes, an address only where the
// protocol writes one.
TEST(TargetTest, WireNamesAreNamesOnly) {
  // The expected answers of is_dns_name, is_server_name and is_ehlo_name for one text.
  struct Case {
    std::string text;
    bool dns, server, ehlo;
  };
  const std::string label63(63, 'a');
  // 127 times "a." plus "a" is 255 bytes; one more letter or a trailing dot makes 256, and both
  // are refused, so a trailing dot counts toward the limit.
  std::string name255;  // the longest, in short labels
  for (int i = 0; i < 127; ++i) {
    name255 += "a.";
  }
  name255 += "a";
  // A 64-byte label passes all three checks, since they do not limit a label's length. A bare IPv4
  // address is a DNS and EHLO name but no server name. EHLO alone takes address literals, and only
  // as [IPv4] or [IPv6:...], while a bracketed IPv6 address without the tag, or an IPv4 one with
  // it, is refused.
  const Case cases[] = {
      {"mail.example.test", true, true, true},
      {"mail.example.test.", true, true, true},
      {"_srv.example-1.test", true, true, true},
      {"localhost", true, true, true},
      {name255, true, true, true},
      {name255 + "a", false, false, false},
      {name255 + ".", false, false, false},
      {label63 + "." + label63, true, true, true},
      {label63 + "a", true, true, true},  // the resolver refuses it
      {"192.0.2.1", true, false, true},
      {"[192.0.2.1]", false, false, true},
      {"[IPv6:2001:db8::1]", false, false, true},
      {"[2001:db8::1]", false, false, false},
      {"[IPv6:192.0.2.1]", false, false, false},
      {"[mail.example.test]", false, false, false},
      {"", false, false, false},
      {".", false, false, false},
      {"a..b", false, false, false},
      {"x\r\nMAIL FROM:<a@b>", false, false, false},
      {"x\nQUIT", false, false, false},
      {"a b", false, false, false},
      {"a\tb", false, false, false},
      {std::string("a\0b", 3), false, false, false},
      {"x' xmlns='evil", false, false, false},
      {"caf\xc3\xa9.test", false, false, false},
      {"a\xe2\x80\xae"
       "b",
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tls::is_dns_name(c.text), c.dns);
    EXPECT_EQ(tls::is_server_name(c.text), c.server);
    EXPECT_EQ(tls::is_ehlo_name(c.text), c.ehlo);
  }
}

// is_endpoint wants a scheme at the very start: a path holding "://", an empty scheme, one
// starting with a digit, and an empty text are not endpoints, but an unknown scheme still is.
TEST(TargetTest, OnlyASchemeMakesAnEndpoint) {
  for (const char* file : {"cert.pem", "./https://x", "dir/https://x", "-",
                           "C:\\certs\\a.pem", "://x", "1tls://x", ""}) {
    EXPECT_FALSE(tls::is_endpoint(file)) << file;
  }
  EXPECT_TRUE(tls::is_endpoint("gopher://x"));  // then refused by parse_target
}

// A pin is host:port:addresses, with the addresses split on commas; a bracketed IPv6 host or
// address loses its brackets.
TEST(TargetTest, PinsNameTheirAddresses) {
  std::string why;
  auto pin = tls::parse_pin("www.example.test:443:127.0.0.2,127.0.0.3", why);
  ASSERT_TRUE(pin) << why;
  EXPECT_EQ(pin->host, "www.example.test");
  EXPECT_EQ(pin->port, 443);
  EXPECT_EQ(pin->addresses,
            (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  pin = tls::parse_pin("[::1]:8443:[::1],127.0.0.1", why);
  ASSERT_TRUE(pin) << why;
  EXPECT_EQ(pin->host, "::1");
  EXPECT_EQ(pin->addresses, (std::vector<std::string>{"::1", "127.0.0.1"}));
  // Refused: a missing port or address list, an empty list or trailing comma, a port that is not a
  // number, an empty host, and an entry that is not an address.
  for (const char* bad :
       {"h", "h:443", "h:443:", "h:x:127.0.0.1", ":443:127.0.0.1",
        "h:443:not-an-address", "h:443:127.0.0.1,"}) {
    EXPECT_FALSE(tls::parse_pin(bad, why)) << bad;
  }
}

}  // namespace
