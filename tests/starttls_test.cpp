/*
 * Drives tls::Dialogue, the client side of a plaintext upgrade to TLS, through table-driven cases
 * for direct TLS, SMTP, FTP, IMAP, POP3, ManageSieve, XMPP, LDAP, PostgreSQL and MySQL. Each Case
 * holds the server's whole byte stream. run creates a dialogue, takes its opening words, feeds the
 * stream in pieces while collecting output after every feed, and calls closed() when the case says
 * the server hangs up. check replays every case whole, a byte at a time and, for short streams,
 * split at each position, so the expected words, state, reason and unread count must not depend on
 * how the bytes arrive.
 */
#include "tls/starttls.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using tls::DialogueState;
using tls::Protocol;

// A dialogue starts in talking; run stops feeding it once it has moved to ready or failed.
constexpr DialogueState kTalking = DialogueState::talking;
constexpr DialogueState kReady = DialogueState::ready;
constexpr DialogueState kFailed = DialogueState::failed;

// What the server says, all of it at once (the dialogue reads it as it
// would arrive after each of the client's words), whether it then closes,
// and what must come of it: the client's words, the state and reason, and
// how many of the server's bytes were left for TLS.
struct Case {
  const char* name;
  Protocol protocol;
  // The server's full stream, possibly followed by bytes that belong to TLS and must stay unread.
  std::string server;
  // When true, run calls closed() after feeding, to model a hang-up before the dialogue is done.
  bool closes;
  // Everything the client must have written, joined across all take_output calls, including words
  // written before any server byte.
  std::string sent;
  DialogueState state;
  std::string reason;
  // Bytes of server that the dialogue must not consume: kHello when TLS bytes follow the last
  // reply, or the excess past a size limit when one trips.
  size_t left;
};

struct Outcome {
  std::string sent;
  DialogueState state = kTalking;
  std::string reason;
  size_t left = 0;
};

// run feeds the server's bytes as a first piece of first bytes, then pieces
// of rest bytes, taking the output after every feed as the event loop does.
Outcome run(const Case& c, size_t first, size_t rest) {
  // The second argument is the server's name (it appears as to= in the XMPP stream header) and the
  // third the client's (it appears in the SMTP EHLO line).
  tls::Dialogue dialogue(c.protocol, "xmpp.example.test", "client.test");
  Outcome out;
  // Protocols whose client speaks first (XMPP, LDAP, PostgreSQL) have their opening words waiting
  // here before any server byte; for the others this is empty.
  out.sent = dialogue.take_output();
  std::string_view server = c.server;
  // npos as a piece size makes substr take every remaining byte, so run(c, npos, npos) feeds the
  // stream in one call.
  size_t piece = first;
  // Feeding stops once the dialogue leaves talking; whatever is still unfed then becomes
  // Outcome::left.
  while (!server.empty() && dialogue.state() == kTalking) {
    const std::string_view bytes = server.substr(0, piece);
    // feed returns how many bytes it consumed, which can be fewer than given once the dialogue
    // finishes inside this piece.
    const size_t used = dialogue.feed(bytes);
    EXPECT_LE(used, bytes.size());
    // Output must be taken before the leftover check: for MySQL the dialogue turns ready only once
    // its last words are taken, so a greeting fed together with TLS bytes is still talking right
    // after feed.
    out.sent += dialogue.take_output();
    server.remove_prefix(used);
    // The rule checked here: a dialogue that is still talking consumes each piece in full, holding
    // partial lines itself, and stops short only when it finishes.
    if (used < bytes.size() && dialogue.state() == kTalking) {
      ADD_FAILURE() << "talking, yet it left bytes unread";
      break;
    }
    // Only the first piece uses first; later pieces use rest, so a cut run delivers its second
    // half in one call.
    piece = rest;
  }
  // In every case marked closes the dialogue is still talking here, so closed() is what fails it
  // with the closed-connection reason.
  if (c.closes) {
    dialogue.closed();
  }
  // Collects anything written by closed() or left from the last feed, so sent is complete.
  out.sent += dialogue.take_output();
  out.state = dialogue.state();
  out.reason = dialogue.reason();
  // Counts only bytes never passed to feed or returned unused by it.
  out.left = server.size();
  return out;
}

void expect_outcome(const Case& c, const Outcome& out) {
  EXPECT_EQ(out.sent, c.sent);
  EXPECT_EQ(out.state, c.state);
  EXPECT_EQ(out.reason, c.reason);
  EXPECT_EQ(out.left, c.left);
}

// Every case comes out the same whole, a byte at a time, and (when short
// enough to try every position) cut in two anywhere.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Each mode is its own trace scope, so a failure names both the case and how its bytes were
      // split.
      SCOPED_TRACE("whole");
      expect_outcome(c, run(c, std::string::npos, std::string::npos));
    }
    {
      SCOPED_TRACE("a byte at a time");
      // One byte per feed exercises every partial-line and partial-length state, e.g. an SMTP line
      // whose CR and LF arrive in separate calls.
      expect_outcome(c, run(c, 1, 1));
    }
    // Cutting at every position costs one run per byte, so only streams of at most 2048 bytes get
    // it; the MiB and endless cases rely on the first two modes.
    if (c.server.size() <= 2048) {
      for (size_t cut = 1; cut < c.server.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // The first piece holds bytes [0, cut) and the second all the rest; cut from 1 to size - 1
        // tries every two-way split.
        expect_outcome(c, run(c, cut, std::string::npos));
      }
    }
  }
}

// Joins times copies of text; zero copies give an empty string.
std::string repeat(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// One MiB of 'a', used to push a line, tag or packet far past the 4 KiB limits with no line end.
const std::string kMiB(size_t{1} << 20, 'a');
// Bytes appended after a server's final reply; an expected left of kHello checks that the dialogue
// reads none of them.
constexpr std::string_view kClientHello = "\x16\x03\x01";
constexpr size_t kHello = kClientHello.size();
const std::string kHelloBytes(kClientHello);

// Protocol::tls has no plaintext dialogue: it writes nothing and is ready before any feed, so
// run's loop never feeds and all kHello bytes stay left.
TEST(StartTlsTest, TlsIsReadyAtOnceAndReadsNothing) {
  check({
      {"ready", Protocol::tls, kHelloBytes, false, "", kReady, "", kHello},
  });
}

TEST(StartTlsTest, Smtp) {
  // EHLO carries the client name given to the Dialogue; STARTTLS is written only after a 250 reply
  // that offers it.
  const std::string ehlo = "EHLO client.test\r\n";
  const std::string both = ehlo + "STARTTLS\r\n";
  const std::string greeting = "220 mx.example.test ESMTP\r\n";
  const std::string offer =
      "250-mx.example.test\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 "
      "8BITMIME\r\n";
  // Limits traced from the cases: a line may take 4097 bytes with its LF (4 + 4091 + CR + LF), so
  // 4092 a's make 4098 and fail with 1 byte left; an unended MiB fails after 4097 bytes; 2000
  // greeting lines of 66 bytes make 132000 and fail once 65537 are read. STARTTLSX is no offer but
  // lowercase starttls is. Refusals are escaped and cut at 120 characters ("454 " plus 116 x's);
  // an escape that would cross it is dropped whole, since 119 + 4 would reach 123.
  check({
      {"offered_and_ready", Protocol::smtp,
       greeting + offer + "220 2.0.0 Ready to start TLS\r\n" + kHelloBytes,
       false, both, kReady, "", kHello},
      {"multi_line_greeting_bare_line_feeds_any_case", Protocol::smtp,
       "220-mx\n220-busy here\n220 ok\n250-mx\n250 starttls\n220 go\n", false,
       both, kReady, "", 0},
      {"no_starttls_in_the_ehlo_reply", Protocol::smtp,
       greeting + "250-mx\r\n250-STARTTLSX\r\n250 SIZE 1000\r\n", false, ehlo,
       kFailed, "no STARTTLS offered", 0},
      {"ehlo_not_known", Protocol::smtp,
       greeting + "502 5.5.2 command not recognized\r\n", false, ehlo, kFailed,
       "no STARTTLS offered", 0},
      {"refused", Protocol::smtp,
       greeting + offer + "454 4.7.0 TLS not available\r\n", false, both,
       kFailed, "STARTTLS refused: 454 4.7.0 TLS not available", 0},
      {"greeting_refuses", Protocol::smtp, "554 5.3.2 no service\r\n", false,
       "", kFailed, "STARTTLS refused: 554 5.3.2 no service", 0},
      {"refusal_shown_printable", Protocol::smtp,
       greeting + offer + "454 tab\there\x01\xff\r\n", false, both, kFailed,
       "STARTTLS refused: 454 tab\\there\\x01\\xFF", 0},
      {"long_refusal_cut", Protocol::smtp,
       greeting + offer + "454 " + std::string(200, 'x') + "\r\n", false, both,
       kFailed, "STARTTLS refused: 454 " + std::string(116, 'x') + "...", 0},
      {"escapes_are_cut_whole", Protocol::smtp,
       greeting + offer + "454 " + std::string(115, 'x') + "\x01\x02\r\n",
       false, both, kFailed,
       "STARTTLS refused: 454 " + std::string(115, 'x') + "...", 0},
      {"not_smtp", Protocol::smtp, "HTTP/1.1 400 Bad Request\r\n", false, "",
       kFailed, "not an SMTP server: HTTP/1.1 400 Bad Request", 0},
      {"closes_after_the_greeting", Protocol::smtp, greeting, true, ehlo,
       kFailed, "connection closed in the STARTTLS dialogue", 0},
      {"closes_mid_line", Protocol::smtp, "220 mx", true, "", kFailed,
       "connection closed in the STARTTLS dialogue", 0},
      {"line_of_4096_bytes_with_its_cr", Protocol::smtp,
       "220 " + std::string(4091, 'a') + "\r\n", false, ehlo, kTalking, "", 0},
      {"line_one_byte_longer", Protocol::smtp,
       "220 " + std::string(4092, 'a') + "\r\n", false, "", kFailed,
       "greeting longer than 4 KiB", 1},
      {"mib_without_a_line_end", Protocol::smtp, "220 " + kMiB, false, "",
       kFailed, "greeting longer than 4 KiB", kMiB.size() + 4 - 4097},
      {"endless_multi_line_greeting", Protocol::smtp,
       repeat("220-" + std::string(60, 'a') + "\r\n", 2000), false, "", kFailed,
       "dialogue longer than 64 KiB", 66 * 2000 - 65537},
      {"long_reply_line", Protocol::smtp, greeting + "250-" + kMiB, false, ehlo,
       kFailed, "reply longer than 4 KiB", kMiB.size() + 4 - 4097},
  });
}

TEST(StartTlsTest, Ftp) {
  // AUTH TLS is sent straight after the greeting with no feature probe, so only the reply code
  // tells an unknown command (500) from a refusal (530).
  const std::string auth = "AUTH TLS\r\n";
  // A 220- greeting's continuation lines need not start with the code, as "  free text inside"
  // shows. The endless greeting is 6 + 6 * 20000 bytes and fails once 65537 are read.
  check({
      {"ready", Protocol::ftp,
       "220-Welcome\r\n  free text inside\r\n220 ready\r\n234 Proceed\r\n" +
           kHelloBytes,
       false, auth, kReady, "", kHello},
      {"auth_not_understood", Protocol::ftp,
       "220 ready\r\n500 Unknown command.\r\n", false, auth, kFailed,
       "no STARTTLS offered", 0},
      {"refused", Protocol::ftp,
       "220 ready\r\n530 Please login with USER and PASS.\r\n", false, auth,
       kFailed, "STARTTLS refused: 530 Please login with USER and PASS.", 0},
      {"not_ftp", Protocol::ftp, "SSH-2.0-OpenSSH_9.2\r\n", false, "", kFailed,
       "not an FTP server: SSH-2.0-OpenSSH_9.2", 0},
      {"closes", Protocol::ftp, "220 ready\r\n", true, auth, kFailed,
       "connection closed in the STARTTLS dialogue", 0},
      {"endless_multi_line_greeting", Protocol::ftp,
       "220-\r\n" + repeat("more\r\n", 20000), false, "", kFailed,
       "dialogue longer than 64 KiB", 6 + 6 * 20000 - 65537},
  });
}

TEST(StartTlsTest, Imap) {
  const std::string ask = "a1 STARTTLS\r\n";
  // A CAPABILITY list in the greeting is taken at its word: without STARTTLS (XSTARTTLS does not
  // count) the dialogue fails before writing; with no list it asks anyway. NO and BAD on a1 both
  // refuse, a reply tagged a2 means not IMAP, and a BYE greeting refuses. The endless case reads
  // the 12-byte greeting, writes a1, then fails after 65537 bytes of 5-byte untagged lines.
  check({
      {"offered_and_ready", Protocol::imap,
       "* OK [CAPABILITY IMAP4rev1 SASL-IR STARTTLS AUTH=PLAIN] ready\r\n"
       "* CAPABILITY IMAP4rev1 STARTTLS\r\n"
       "a1 OK Begin TLS negotiation now.\r\n" +
           kHelloBytes,
       false, ask, kReady, "", kHello},
      {"greeting_without_a_list_is_asked", Protocol::imap,
       "* OK ready\r\na1 OK go\r\n", false, ask, kReady, "", 0},
      {"list_without_starttls", Protocol::imap,
       "* OK [CAPABILITY IMAP4rev1 XSTARTTLS LOGINDISABLED] ready\r\n", false,
       "", kFailed, "no STARTTLS offered", 0},
      {"refused", Protocol::imap, "* OK ready\r\na1 NO TLS unavailable\r\n",
       false, ask, kFailed, "STARTTLS refused: a1 NO TLS unavailable", 0},
      {"bad_command", Protocol::imap, "* OK ready\r\na1 BAD unknown\r\n", false,
       ask, kFailed, "STARTTLS refused: a1 BAD unknown", 0},
      {"greeting_says_bye", Protocol::imap, "* BYE too many connections\r\n",
       false, "", kFailed, "STARTTLS refused: * BYE too many connections", 0},
      {"not_imap", Protocol::imap, "+OK POP3 ready\r\n", false, "", kFailed,
       "not an IMAP server: +OK POP3 ready", 0},
      {"stray_tag_in_reply", Protocol::imap, "* OK ready\r\na2 OK\r\n", false,
       ask, kFailed, "not an IMAP server: a2 OK", 0},
      {"closes_before_the_tagged_reply", Protocol::imap,
       "* OK ready\r\n* BYE\r\n", true, ask, kFailed,
       "connection closed in the STARTTLS dialogue", 0},
      {"mib_without_a_line_end", Protocol::imap, "* OK " + kMiB, false, "",
       kFailed, "greeting longer than 4 KiB", kMiB.size() + 5 - 4097},
      {"endless_untagged_reply", Protocol::imap,
       "* OK ready\r\n" + repeat("* x\r\n", 20000), false, ask, kFailed,
       "dialogue longer than 64 KiB", 12 + 5 * 20000 - 65537},
  });
}

TEST(StartTlsTest, Pop3) {
  // STLS is written after a +OK greeting; +OKAY is rejected, so the status word must stand alone,
  // and -ERR in the greeting refuses before anything is sent.
  check({
      {"ready", Protocol::pop3,
       "+OK Dovecot ready.\r\n+OK Begin TLS negotiation now.\r\n" + kHelloBytes,
       false, "STLS\r\n", kReady, "", kHello},
      {"refused", Protocol::pop3,
       "+OK ready\r\n-ERR [SYS/PERM] TLS support isn't enabled.\r\n", false,
       "STLS\r\n", kFailed,
       "STARTTLS refused: -ERR [SYS/PERM] TLS support isn't enabled.", 0},
      {"greeting_refuses", Protocol::pop3, "-ERR go away\r\n", false, "",
       kFailed, "STARTTLS refused: -ERR go away", 0},
      {"not_pop3", Protocol::pop3, "+OKAY\r\n", false, "", kFailed,
       "not a POP3 server: +OKAY", 0},
      {"closes", Protocol::pop3, "+OK ready\r\n", true, "STLS\r\n", kFailed,
       "connection closed in the STARTTLS dialogue", 0},
      {"mib_without_a_line_end", Protocol::pop3, "+OK " + kMiB, false, "",
       kFailed, "greeting longer than 4 KiB", kMiB.size() + 4 - 4097},
  });
}

TEST(StartTlsTest, Sieve) {
  const std::string caps =
      "\"IMPLEMENTATION\" \"Dovecot Pigeonhole\"\r\n"
      "\"SIEVE\" \"fileinto reject envelope\"\r\n";
  // Capabilities are quoted lines ended by an OK line; starttls matches in any case. With no
  // STARTTLS by the OK, or a close inside the list, nothing is written. An OK with no text is
  // accepted and NO refuses. Each endless line is 5 + 50 + 3 = 58 bytes, failing once 65537 are
  // read.
  check({
      {"offered_and_ready", Protocol::sieve,
       caps +
           "\"starttls\"\r\n\"VERSION\" \"1.0\"\r\nOK \"Dovecot ready.\"\r\n"
           "OK \"Begin TLS negotiation now.\"\r\n" +
           kHelloBytes,
       false, "STARTTLS\r\n", kReady, "", kHello},
      {"no_starttls", Protocol::sieve, caps + "OK \"ready\"\r\n", false, "",
       kFailed, "no STARTTLS offered", 0},
      {"refused", Protocol::sieve,
       caps + "\"STARTTLS\"\r\nOK\r\nNO \"TLS unavailable\"\r\n", false,
       "STARTTLS\r\n", kFailed, "STARTTLS refused: NO \"TLS unavailable\"", 0},
      {"not_sieve", Protocol::sieve, "* OK IMAP ready\r\n", false, "", kFailed,
       "not a ManageSieve server: * OK IMAP ready", 0},
      {"closes", Protocol::sieve, caps, true, "", kFailed,
       "connection closed in the STARTTLS dialogue", 0},
      {"endless_capabilities", Protocol::sieve,
       repeat("\"X\" \"" + std::string(50, 'x') + "\"\r\n", 2000), false, "",
       kFailed, "dialogue longer than 64 KiB", 2000 * 58 - 65537},
  });
}

// The client's stream header, written before any server byte; its to= value is the server name
// passed to the Dialogue.
const std::string kClientStream =
    "<?xml version='1.0'?><stream:stream to='xmpp.example.test' "
    "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "version='1.0'>";
// The one element the client sends after STARTTLS is offered.
const std::string kStartTls =
    "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

TEST(StartTlsTest, Xmpp) {
  // The quoted id holds a '>' and from is double-quoted, so the tag scanner must honour both quote
  // kinds; an XML declaration and a newline come first.
  const std::string opened =
      "<?xml version='1.0'?>\n<stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='a>b' "
      "from=\"xmpp.example.test\" version='1.0'>";
  const std::string offer =
      "<stream:features><starttls "
      "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
      "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN"
      "</mechanism></mechanisms></stream:features>";
  const std::string both = kClientStream + kStartTls;
  // For xmpp_server the header uses the jabber:server namespace, and it is followed by the same
  // STARTTLS element.
  const std::string server_stream =
      "<?xml version='1.0'?><stream:stream to='xmpp.example.test' "
      "xmlns='jabber:server' xmlns:stream='http://etherx.jabber.org/streams' "
      "version='1.0'>" +
      kStartTls;
  // Features are recognised without the stream: prefix when the namespace is given; proceed may be
  // an empty element or carry an end tag; empty features mean no offer. stream_error fails on the
  // error's child, leaving its 15-byte end tag unread. The endless case fails after 65537 bytes:
  // opened, the 17-byte features tag, then 5-byte items.
  check({
      {"offered_and_ready", Protocol::xmpp_client,
       opened + offer + "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>" +
           kHelloBytes,
       false, both, kReady, "", kHello},
      {"server_to_server", Protocol::xmpp_server,
       opened + offer + "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
       false, server_stream, kReady, "", 0},
      {"proceed_with_an_end_tag_and_no_prefix", Protocol::xmpp_client,
       opened +
           "<features xmlns='http://etherx.jabber.org/streams'>"
           "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></features>\n"
           "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'></proceed>" +
           kHelloBytes,
       false, both, kReady, "", kHello},
      {"quoted_gt_does_not_end_a_tag", Protocol::xmpp_client,
       opened + "<stream:features note='/>'>" + kStartTls +
           "</stream:features><proceed/>",
       false, both, kReady, "", 0},
      {"no_starttls", Protocol::xmpp_client,
       opened + "<stream:features><mechanisms/></stream:features>", false,
       kClientStream, kFailed, "no STARTTLS offered", 0},
      {"empty_features", Protocol::xmpp_client, opened + "<stream:features/>",
       false, kClientStream, kFailed, "no STARTTLS offered", 0},
      {"failure", Protocol::xmpp_client,
       opened + offer + "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
       false, both, kFailed,
       "STARTTLS refused: <failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
       0},
      {"stream_error", Protocol::xmpp_client,
       opened + "<stream:error><host-unknown "
                "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>",
       false, kClientStream, kFailed,
       "STARTTLS refused: stream error host-unknown",
       std::string("</stream:error>").size()},
      {"not_xmpp", Protocol::xmpp_client, "220 mx ESMTP\r\n", false,
       kClientStream, kFailed, "not an XMPP server: 220 mx ESMTP", 0},
      {"not_a_stream", Protocol::xmpp_client, "<html>", false, kClientStream,
       kFailed, "not an XMPP server: <html>", 0},
      {"closes_in_the_features", Protocol::xmpp_client,
       opened + "<stream:features>", true, kClientStream, kFailed,
       "connection closed in the STARTTLS dialogue", 0},
      {"mib_tag_without_an_end", Protocol::xmpp_client, opened + "<a" + kMiB,
       false, kClientStream, kFailed, "greeting longer than 4 KiB",
       kMiB.size() + 2 - 4097},
      {"endless_features", Protocol::xmpp_client,
       opened + "<stream:features>" + repeat("<x/> ", 20000), false,
       kClientStream, kFailed, "dialogue longer than 64 KiB",
       opened.size() + 17 + 5 * 20000 - 65537},
  });
}

// The StartTLS ExtendedRequest, as an LDAP server reads it.
const std::string kLdapRequest =
    "\x30\x1d\x02\x01\x01\x77\x18\x80\x16"
    "1.3.6.1.4.1.1466.20037"s;

// An ExtendedResponse to message 1 with a result code and a diagnostic
// message of fewer than 100 bytes.
std::string ldap_response(unsigned char code, const std::string& diagnostic) {
  // Every length is written as a single byte, which is why the diagnostic must stay short. With an
  // empty diagnostic op is 7 bytes, message 4 + 1 + 7 = 12, and the whole 14.
  std::string op = "\x0a\x01"s + char(code) + "\x04\x00"s + "\x04" +
                   char(diagnostic.size()) + diagnostic;
  std::string message = "\x02\x01\x01\x78"s + char(op.size()) + op;
  return "\x30"s + char(message.size()) + message;
}

TEST(StartTlsTest, Ldap) {
  // The result code decides: 0 is ready, 2 counts as no offer, other codes refuse with the code
  // and any diagnostic. Lengths may use the four-byte form. An indefinite length fails after 2 of
  // 5 bytes; a non-LDAP reply fails after its first byte (14 - 1 = 13 left); an over-long message
  // fails after its 6-byte header, before any of its body is read.
  check({
      {"ready", Protocol::ldap, ldap_response(0, "") + kHelloBytes, false,
       kLdapRequest, kReady, "", kHello},
      {"ready_with_the_response_name", Protocol::ldap,
       "\x30\x24\x02\x01\x01\x78\x1f\x0a\x01\x00\x04\x00\x04\x00\x8a\x16"
       "1.3.6.1.4.1.1466.20037"s,
       false, kLdapRequest, kReady, "", 0},
      {"four_byte_lengths", Protocol::ldap,
       "\x30\x84\x00\x00\x00\x10\x02\x01\x01\x78\x84\x00\x00\x00\x07"
       "\x0a\x01\x00\x04\x00\x04\x00"s,
       false, kLdapRequest, kReady, "", 0},
      {"unknown_operation", Protocol::ldap,
       ldap_response(2, "unsupported extended operation"), false, kLdapRequest,
       kFailed, "no STARTTLS offered", 0},
      {"refused", Protocol::ldap, ldap_response(52, "Could not initialize TLS"),
       false, kLdapRequest, kFailed,
       "STARTTLS refused: 52 Could not initialize TLS", 0},
      {"refused_without_words", Protocol::ldap, ldap_response(53, ""), false,
       kLdapRequest, kFailed, "STARTTLS refused: 53", 0},
      {"not_ldap", Protocol::ldap, "220 mx ESMTP\r\n", false, kLdapRequest,
       kFailed, "not an LDAP server", 13},
      {"not_an_extended_response", Protocol::ldap,
       "\x30\x0c\x02\x01\x01\x61\x07\x0a\x01\x00\x04\x00\x04\x00"s, false,
       kLdapRequest, kFailed, "not an LDAP server", 0},
      {"indefinite_length", Protocol::ldap, "\x30\x80\x02\x01\x01"s, false,
       kLdapRequest, kFailed, "not an LDAP server", 3},
      {"message_of_a_mib", Protocol::ldap, "\x30\x84\x00\x10\x00\x00"s + kMiB,
       false, kLdapRequest, kFailed, "reply longer than 4 KiB", kMiB.size()},
      {"closes_mid_message", Protocol::ldap, ldap_response(0, "").substr(0, 5),
       true, kLdapRequest, kFailed,
       "connection closed in the STARTTLS dialogue", 0},
  });
}

TEST(StartTlsTest, Postgres) {
  // Written before any server byte; the server answers with a single byte.
  const std::string request = "\x00\x00\x00\x08\x04\xd2\x16\x2f"s;
  // S means ready and N means no TLS; any other first byte fails after consuming only that byte (5
  // - 1 = 4 left). With no server bytes, run never feeds and closed() alone fails the dialogue.
  check({
      {"ready", Protocol::postgres, "S" + kHelloBytes, false, request, kReady,
       "", kHello},
      {"ssl_off", Protocol::postgres, "N", false, request, kFailed,
       "no STARTTLS offered", 0},
      {"not_postgres", Protocol::postgres, "E\x00\x00\x00\x10"s, false, request,
       kFailed, "not a PostgreSQL server", 4},
      {"closes", Protocol::postgres, "", true, request, kFailed,
       "connection closed in the STARTTLS dialogue", 0},
  });
}

// The initial handshake packet of protocol 10, with the low two bytes of
// the capability flags given.
std::string mysql_greeting(unsigned char low, unsigned char high) {
  // The payload stays under 256 bytes so its size fits the header's first byte, with the other
  // three header bytes zero; low and high are set as the capability bytes the dialogue inspects.
  const std::string payload =
      "\x0a"
      "5.5.5-10.11.6-MariaDB\x00"
      "\x05\x00\x00\x00"
      "abcdefgh\x00"s +
      char(low) + char(high) + "\x21\x02\x00\xff\x81\x15" +
      std::string(10, '\0') + "ijklmnopqrst\x00mysql_native_password\x00"s;
  return std::string(1, char(payload.size())) + "\x00\x00\x00"s + payload;
}

std::string mysql_error(const std::string& body) {
  // Wraps body in the same four-byte header, its length in the first byte, so body must stay under
  // 256 bytes.
  return std::string(1, char(body.size())) + "\x00\x00\x00"s + body;
}

TEST(StartTlsTest, Mysql) {
  // 36 bytes in all (13 + 23), written only after a greeting that offers TLS; the final test
  // checks that size.
  const std::string request =
      "\x20\x00\x00\x01\x01\x8a\x00\x00\x00\x00\x00\x01\x21"s +
      std::string(23, '\0');
  // The high byte decides: 0x08 alone is enough for ready, and every other bit without it fails,
  // whatever the low byte. Error codes come from the two bytes after 0xff, low first: 0x6a + 4 *
  // 256 = 1130; a '#' and five-character state are skipped, giving 0x10 + 4 * 256 = 1040. A first
  // payload byte other than 0x0a or a truncated greeting is not MySQL, and an over-long packet
  // fails after its 4-byte header.
  check({
      {"ready", Protocol::mysql, mysql_greeting(0xff, 0xff) + kHelloBytes,
       false, request, kReady, "", kHello},
      {"only_client_ssl", Protocol::mysql, mysql_greeting(0x00, 0x08), false,
       request, kReady, "", 0},
      {"no_client_ssl", Protocol::mysql, mysql_greeting(0xff, 0xf7), false, "",
       kFailed, "no STARTTLS offered", 0},
      {"error_packet", Protocol::mysql,
       mysql_error("\xff\x6a\x04Host '127.0.0.1' is not allowed to connect"),
       false, "", kFailed,
       "STARTTLS refused: 1130 Host '127.0.0.1' is not allowed to connect", 0},
      {"error_packet_with_a_state", Protocol::mysql,
       mysql_error("\xff\x10\x04#08S01Too many connections"), false, "",
       kFailed, "STARTTLS refused: 1040 Too many connections", 0},
      {"old_protocol", Protocol::mysql,
       mysql_error("\x09"
                   "4.0\x00"s),
       false, "", kFailed, "not a MySQL server", 0},
      {"cut_short", Protocol::mysql,
       mysql_error("\x0a"
                   "5.7"),
       false, "", kFailed, "not a MySQL server", 0},
      {"packet_of_a_mib", Protocol::mysql, "\x00\x00\x10\x00"s + kMiB, false,
       "", kFailed, "greeting longer than 4 KiB", kMiB.size()},
      {"closes", Protocol::mysql, mysql_greeting(0xff, 0xff).substr(0, 20),
       true, "", kFailed, "connection closed in the STARTTLS dialogue", 0},
  });
}

// The SSL request is the dialogue's last word: ready comes only once it is
// taken, and each word is taken once.
TEST(StartTlsTest, ReadyOnlyOnceTheLastWordsAreTaken) {
  tls::Dialogue dialogue(Protocol::mysql, "db.example.test", "client.test");
  // The MySQL client waits for the greeting, so nothing is written before it.
  EXPECT_EQ(dialogue.take_output(), "");
  const std::string greeting = mysql_greeting(0xff, 0xff);
  // The whole greeting is consumed, yet the state stays talking while the request waits to be
  // taken.
  EXPECT_EQ(dialogue.feed(greeting), greeting.size());
  EXPECT_EQ(dialogue.state(), kTalking);
  // While the last words wait untaken, feed consumes nothing.
  EXPECT_EQ(dialogue.feed("more"), 0U);
  // Taking the 36-byte request is what moves the state to ready.
  EXPECT_EQ(dialogue.take_output().size(), 36U);
  EXPECT_EQ(dialogue.state(), kReady);
  // Each word is handed out once, so a second take is empty.
  EXPECT_EQ(dialogue.take_output(), "");
  // A close after ready leaves the state as it is.
  dialogue.closed();
  EXPECT_EQ(dialogue.state(), kReady);
}

}  // namespace
