// The STARTTLS dialogue reader on a hostile server. The first byte picks the
// protocol; the second seeds the sizes of the pieces the rest arrives in, as
// reads from a socket would cut it, and its top bits say how many times the
// rest is said over, so that a short input reaches the 64 KiB bound. The
// dialogue's promises are checked after every step. The rest, up to its
// first NUL, is also a name as an option gives it: one that the checks
// take must go onto the wire as one name and nothing more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tls/protocol.h"
#include "tls/starttls.h"
#include "tls/target.h"

// libFuzzer's entry point, which no header declares.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr tls::Protocol kProtocols[] = {
    tls::Protocol::tls,         tls::Protocol::smtp,
    tls::Protocol::imap,        tls::Protocol::pop3,
    tls::Protocol::ftp,         tls::Protocol::ldap,
    tls::Protocol::postgres,    tls::Protocol::mysql,
    tls::Protocol::xmpp_client, tls::Protocol::xmpp_server,
    tls::Protocol::sieve,
};

// The client's words are a few fixed lines with the names filled in.
constexpr size_t kMaxOutput = 512;

void check(bool promise) {
  if (!promise) {
    std::abort();
  }
}

bool printable_ascii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) {
      return false;
    }
  }
  return true;
}

// A verdict is final: once ready or failed, the state and reason stay.
struct Watch {
  tls::DialogueState state = tls::DialogueState::talking;
  std::string reason;

  void see(const tls::Dialogue& d) {
    if (state != tls::DialogueState::talking) {
      check(d.state() == state && d.reason() == reason);
    }
    state = d.state();
    reason = d.reason();
    check((state == tls::DialogueState::failed) == !reason.empty());
    check(reason.size() <= 256 && printable_ascii(reason));
  }
};

// A name the checks take is said as the script says it: SMTP's EHLO one
// line, XMPP's stream header one tag whose "to" holds it whole.
void check_name(std::string_view name) {
  if (tls::is_ehlo_name(name)) {
    tls::Dialogue smtp(tls::Protocol::smtp, "host.example.test",
                       std::string(name));
    smtp.feed("220 mail.example.test ESMTP\r\n");
    check(smtp.take_output() == "EHLO " + std::string(name) + "\r\n");
  }
  if (tls::is_server_name(name)) {
    tls::Dialogue xmpp(tls::Protocol::xmpp_client, std::string(name),
                       "client.example.test");
    const std::string said = xmpp.take_output();
    const std::string to = "to='" + std::string(name) + "' ";
    check(said.find(to) != std::string::npos &&
          said.find('<', 1) == said.find("<stream:stream") &&
          printable_ascii(said));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const tls::Protocol protocol =
      kProtocols[data[0] % (sizeof kProtocols / sizeof kProtocols[0])];
  std::uint32_t seed = (data[1] & 0x3fU) * 2654435761U + 1;
  const std::string_view said_once(reinterpret_cast<const char*>(data) + 2,
                                   size - 2);
  std::string said_over;
  for (unsigned i = 0; i < 1 + (data[1] >> 6) * 3U; ++i) {
    said_over += said_once;
  }
  std::string_view server = said_over;
  check_name(said_once.substr(0, std::min<size_t>(said_once.find('\0'), 300)));

  tls::Dialogue dialogue(protocol, "host.example.test", "client.example.test");
  Watch watch;
  size_t said = dialogue.take_output().size();
  size_t read = 0;
  watch.see(dialogue);
  while (!server.empty()) {
    seed = seed * 1103515245U + 12345U;
    const size_t piece = 1 + (seed >> 16) % (seed % 3 == 0 ? 4096 : 16);
    const std::string_view bytes = server.substr(0, piece);
    const bool talking = dialogue.state() == tls::DialogueState::talking;
    const size_t used = dialogue.feed(bytes);
    check(used <= bytes.size());
    check(talking || used == 0);
    const size_t out = dialogue.take_output().size();
    check(out <= kMaxOutput);
    said += out;
    read += used;
    watch.see(dialogue);
    // A dialogue still talking has read all it was given, or the event loop
    // would wait for bytes it already has.
    check(dialogue.state() != tls::DialogueState::talking ||
          used == bytes.size());
    check(read <= tls::kMaxDialogueBytes + 1);
    server.remove_prefix(used);
    if (dialogue.state() != tls::DialogueState::talking) {
      break;
    }
  }
  check(said <= 2 * kMaxOutput);
  dialogue.closed();
  check(dialogue.state() != tls::DialogueState::talking);
  watch.see(dialogue);
  return 0;
}
