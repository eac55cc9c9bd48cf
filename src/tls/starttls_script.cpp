// The table of dialogues: what each protocol says and what answer lets it
// go on. The readers in starttls_answers.cpp know how each frame is cut.
#include "tls/starttls_script.h"

#include <cstddef>
#include <string_view>

namespace tls {

namespace {

using namespace std::string_view_literals;

constexpr Step kSmtp[] = {
    {Op::greeting, "220", "", ""},
    {Op::send, "EHLO {ehlo}\r\n", "", ""},
    {Op::reply, "250", "STARTTLS", "500|502"},
    {Op::send, "STARTTLS\r\n", "", ""},
    {Op::reply, "220", "", ""},
};
// A greeting without a capability list is asked anyway.
constexpr Step kImap[] = {
    {Op::greeting, "* OK", "STARTTLS", ""},
    {Op::send, "a1 STARTTLS\r\n", "", ""},
    {Op::reply, "a1 OK", "", ""},
};
// POP3 lists nothing unasked, so a -ERR to STLS is a refusal.
constexpr Step kPop3[] = {
    {Op::greeting, "+OK", "", ""},
    {Op::send, "STLS\r\n", "", ""},
    {Op::reply, "+OK", "", ""},
};
constexpr Step kFtp[] = {
    {Op::greeting, "220", "", ""},
    {Op::send, "AUTH TLS\r\n", "", ""},
    {Op::reply, "234", "", "500|502|504"},
};
constexpr Step kSieve[] = {
    {Op::greeting, "OK", "\"STARTTLS\"", ""},
    {Op::send, "STARTTLS\r\n", "", ""},
    {Op::reply, "OK", "", ""},
};
constexpr Step kXmppClient[] = {
    {Op::send,
     "<?xml version='1.0'?><stream:stream to='{host}' xmlns='jabber:client' "
     "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>",
     "", ""},
    {Op::greeting, "features", "starttls", ""},
    {Op::send, "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", "", ""},
    {Op::reply, "proceed", "", ""},
};
constexpr Step kXmppServer[] = {
    {Op::send,
     "<?xml version='1.0'?><stream:stream to='{host}' xmlns='jabber:server' "
     "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>",
     "", ""},
    {Op::greeting, "features", "starttls", ""},
    {Op::send, "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", "", ""},
    {Op::reply, "proceed", "", ""},
};
// The StartTLS ExtendedRequest, message 1; protocolError (2) is what a
// server answers an extended operation it does not know.
constexpr Step kLdap[] = {
    {Op::send,
     "\x30\x1d\x02\x01\x01\x77\x18\x80\x16"
     "1.3.6.1.4.1.1466.20037"sv,
     "", ""},
    {Op::reply, "0", "", "2"},
};
// The SSLRequest; 'N' is a server with ssl off.
constexpr Step kPostgres[] = {
    {Op::send, "\x00\x00\x00\x08\x04\xd2\x16\x2f"sv, "", ""},
    {Op::reply, "S", "", "N"},
};
// The SSL request: CLIENT_LONG_PASSWORD, CLIENT_PROTOCOL_41, CLIENT_SSL and
// CLIENT_SECURE_CONNECTION, 16 MiB packets, utf8_general_ci (33), 23 zero
// bytes; the server says nothing more before the ClientHello.
constexpr Step kMysql[] = {
    {Op::greeting, "", "", ""},
    {Op::send,
     "\x20\x00\x00\x01"
     "\x01\x8a\x00\x00"
     "\x00\x00\x00\x01"
     "\x21"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv,
     "", ""},
};

template <size_t N>
constexpr DialogueScript script(Frame frame, std::string_view stranger,
                                const Step (&steps)[N]) {
  return {frame, stranger, steps, N};
}

}  // namespace

const DialogueScript& script_of(Protocol protocol) {
  static constexpr DialogueScript kTls{Frame::none, "", nullptr, 0};
  static constexpr DialogueScript kScripts[] = {
      script(Frame::coded, "not an SMTP server", kSmtp),
      script(Frame::imap, "not an IMAP server", kImap),
      script(Frame::pop3, "not a POP3 server", kPop3),
      script(Frame::coded, "not an FTP server", kFtp),
      script(Frame::ldap, "not an LDAP server", kLdap),
      script(Frame::postgres, "not a PostgreSQL server", kPostgres),
      script(Frame::mysql, "not a MySQL server", kMysql),
      script(Frame::xmpp, "not an XMPP server", kXmppClient),
      script(Frame::xmpp, "not an XMPP server", kXmppServer),
      script(Frame::sieve, "not a ManageSieve server", kSieve),
  };
  switch (protocol) {
    case Protocol::tls:
      return kTls;
    case Protocol::smtp:
      return kScripts[0];
    case Protocol::imap:
      return kScripts[1];
    case Protocol::pop3:
      return kScripts[2];
    case Protocol::ftp:
      return kScripts[3];
    case Protocol::ldap:
      return kScripts[4];
    case Protocol::postgres:
      return kScripts[5];
    case Protocol::mysql:
      return kScripts[6];
    case Protocol::xmpp_client:
      return kScripts[7];
    case Protocol::xmpp_server:
      return kScripts[8];
    case Protocol::sieve:
      return kScripts[9];
  }
  return kTls;
}

}  // namespace tls
