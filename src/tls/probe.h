// One probe of one address: connect, the STARTTLS dialogue if any, and the
// handshake, driven by the event loop without ever blocking.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certcheck/openssl_ptr.h"
#include "tls/handshake.h"
#include "tls/protocol.h"
#include "tls/socket.h"
#include "tls/starttls.h"

namespace tls {

using Clock = std::chrono::steady_clock;

// What a probe is asked to do.
struct ProbeRequest {
  Address address;
  Protocol protocol = Protocol::tls;
  std::string server_name;  // SNI; empty sends none
  std::string host;  // --servername or the target's host, for XMPP's stream
  std::string ehlo;
  Signatures signatures = Signatures::any;
  Clock::duration timeout{};
  std::string timeout_text;  // "10 s", for the reasons
};

// What failed, in a word an alert can be grouped by: the connection
// (refused, also for any other error connecting), a deadline, a name, the
// STARTTLS dialogue or the handshake.
enum class Failure { refused, timeout, dns, starttls, tls };

// failure_name returns the word as the records spell it ("starttls").
std::string_view failure_name(Failure failure);

// What a probe came to: a chain, or why there is none.
struct ProbeOutcome {
  bool read = false;
  std::string reason;
  Failure failure = Failure::tls;         // when not read
  std::vector<certcheck::X509Ptr> chain;  // the leaf first, as sent
  std::string version;
  std::optional<std::string> stapled_ocsp;  // DER, when the server stapled
  double seconds = 0;
};

class Probe {
 public:
  Probe(ProbeRequest request, SSL_CTX* context);

  // begin starts connecting; the probe may be finished at once.
  void begin();
  // What the probe waits for; only while it is not finished.
  Waiting waiting() const;
  // advance acts on what the socket is ready for.
  void advance(bool readable, bool writable);
  // expire ends a probe whose deadline has passed.
  void expire();

  bool finished() const { return phase_ == Phase::finished; }
  Clock::time_point deadline() const { return deadline_; }
  ProbeOutcome& outcome() { return outcome_; }
  const ProbeRequest& request() const { return request_; }

 private:
  enum class Phase { connecting, dialogue, handshake, finished };

  void fail(Failure failure, std::string reason);
  // A failure in the dialogue is STARTTLS's, any other the handshake's.
  Failure phase_failure() const {
    return phase_ == Phase::dialogue ? Failure::starttls : Failure::tls;
  }
  void start_handshake(std::string_view early);
  void handshake_step();
  void read_some();
  void flush();
  void finish_read();

  ProbeRequest request_;
  SSL_CTX* context_;
  Phase phase_ = Phase::connecting;
  Clock::time_point started_, deadline_;
  Socket socket_;
  Dialogue dialogue_;
  Handshake handshake_;
  std::string out_;  // bytes yet to be sent
  ProbeOutcome outcome_;
};

}  // namespace tls
