/*
 * Drives one probe through its phases: connecting, an optional STARTTLS dialogue, the handshake,
 * then finished. The event loop asks waiting() what to poll for, then calls advance() with the
 * readiness seen, or expire() once the deadline has passed. After the connect, advance calls
 * flush, which writes out_ until the socket would block, and then read_some, which feeds the bytes
 * read to the dialogue or the handshake. Every end goes through fail or finish_read; both fill the
 * outcome, record the elapsed seconds, close the socket and mark the probe finished, after which
 * flush and read_some do no I/O.
 */
#include "tls/probe.h"

#include <utility>

namespace tls {
namespace {

// Enough for a TLS record and its header; the probe reads at most this at
// a time, so memory does not grow with what the server sends.
constexpr size_t kReadSize = size_t{17} * 1024;

const char* phase_words(bool connecting, bool dialogue) {
  if (connecting) {
    return "while connecting";
  }
  return dialogue ? "in the STARTTLS dialogue" : "in the handshake";
}

}  // namespace

std::string_view failure_name(Failure failure) {
  switch (failure) {
    case Failure::refused:
      return "refused";
    case Failure::timeout:
      return "timeout";
    case Failure::dns:
      return "dns";
    case Failure::starttls:
      return "starttls";
    case Failure::tls:
      // tls falls through to the return after the switch, so any value not listed also reads
      // "tls".
      break;
  }
  return "tls";
}

Probe::Probe(ProbeRequest request, SSL_CTX* context)
    : request_(std::move(request)),
      context_(context),
      dialogue_(request_.protocol, request_.host, request_.ehlo) {}

void Probe::begin() {
  started_ = Clock::now();
  deadline_ = started_ + request_.timeout;
  std::string why;
  // A connect that fails at once finishes the probe here; one still in progress is completed in
  // advance once the socket turns writable.
  if (!socket_.connect(request_.address, why)) {
    fail(Failure::refused, why);
  }
}

Waiting Probe::waiting() const {
  Waiting w;
  w.handle = socket_.handle();
  // While connecting only writability is awaited, as it signals the connect has ended; afterwards
  // reading is always awaited and writing only while out_ holds bytes.
  w.read = phase_ != Phase::connecting;
  w.write = phase_ == Phase::connecting || !out_.empty();
  return w;
}

void Probe::fail(Failure failure, std::string reason) {
  outcome_.read = false;
  outcome_.reason = std::move(reason);
  outcome_.failure = failure;
  outcome_.seconds =
      std::chrono::duration<double>(Clock::now() - started_).count();
  socket_.close();
  phase_ = Phase::finished;
}

void Probe::expire() {
  // A finished probe keeps its outcome, so a late expiry does not overwrite a result.
  if (phase_ == Phase::finished) {
    return;
  }
  fail(Failure::timeout,
       "timed out after " + request_.timeout_text + " " +
           phase_words(phase_ == Phase::connecting, phase_ == Phase::dialogue));
}

void Probe::advance(bool readable, bool writable) {
  if (phase_ == Phase::connecting) {
    if (!writable) {
      return;
    }
    std::string why;
    if (!socket_.finish_connect(why)) {
      fail(Failure::refused, why);
      return;
    }
    // Plain TLS starts the handshake with no early bytes; the other protocols first queue the
    // dialogue's opening output.
    if (request_.protocol == Protocol::tls) {
      start_handshake({});
    } else {
      phase_ = Phase::dialogue;
      out_ += dialogue_.take_output();
    }
    flush();
    return;
  }
  // Pending output is written before reading, so replies already queued go out first.
  if (writable && !out_.empty()) {
    flush();
  }
  if (readable && phase_ != Phase::finished) {
    read_some();
  }
}

void Probe::flush() {
  while (!out_.empty() && phase_ != Phase::finished) {
    size_t put = 0;
    std::string why;
    const Io io = socket_.write(out_.data(), out_.size(), put, why);
    // The unsent rest stays in out_, and waiting() keeps asking for writability until it is gone.
    if (io == Io::would_block) {
      return;
    }
    if (io != Io::done) {
      fail(phase_failure(),
           io == Io::closed ? std::string("connection closed ") +
                                  phase_words(false, phase_ == Phase::dialogue)
                            : why);
      return;
    }
    // Only the bytes the socket accepted are removed, so a partial write resumes where it stopped.
    out_.erase(0, put);
  }
}

void Probe::read_some() {
  char buffer[kReadSize];
  size_t got = 0;
  std::string why;
  const Io io = socket_.read(buffer, sizeof buffer, got, why);
  if (io == Io::would_block) {
    return;
  }
  if (io == Io::failed) {
    fail(phase_failure(), why);
    return;
  }
  const bool closed = io == Io::closed;
  std::string_view bytes(buffer, got);
  // feed returns how many bytes the dialogue consumed; what follows the ready reply is already
  // handshake data and goes to start_handshake as early bytes.
  if (phase_ == Phase::dialogue) {
    if (closed) {
      dialogue_.closed();
    } else {
      const size_t used = dialogue_.feed(bytes);
      bytes.remove_prefix(used);
    }
    out_ += dialogue_.take_output();
    switch (dialogue_.state()) {
      case DialogueState::failed:
        fail(Failure::starttls, dialogue_.reason());
        return;
      case DialogueState::ready:
        start_handshake(bytes);
        flush();
        return;
      case DialogueState::talking:
        flush();
        return;
    }
  }
  // Only the handshake phase reaches here, as every dialogue state returns above.
  if (closed) {
    fail(Failure::tls, "connection closed in the handshake");
    return;
  }
  handshake_.put(bytes);
  handshake_step();
  flush();
}

void Probe::start_handshake(std::string_view early) {
  std::string why;
  if (!handshake_.start(context_, request_.server_name, request_.signatures,
                        why)) {
    fail(Failure::tls, "handshake failed: " + why);
    return;
  }
  phase_ = Phase::handshake;
  // Early bytes from the dialogue's last read are given before the first step, so none are lost
  // between the phases.
  handshake_.put(early);
  handshake_step();
}

void Probe::handshake_step() {
  std::string why;
  const HandshakeStep step = handshake_.advance(why);
  // Output is taken after every step, so the handshake's next flight is queued for the flush that
  // follows.
  handshake_.take_output(out_);
  if (step == HandshakeStep::failed) {
    fail(Failure::tls, why);
  } else if (step == HandshakeStep::done) {
    finish_read();
  }
}

void Probe::finish_read() {
  outcome_.chain = handshake_.chain();
  outcome_.version = handshake_.version();
  outcome_.stapled_ocsp = handshake_.stapled_ocsp();
  handshake_.close_notify();
  handshake_.take_output(out_);
  // The close_notify goes if the socket takes it now; the probe waits for
  // nothing more.
  size_t put = 0;
  std::string why;
  (void)socket_.write(out_.data(), out_.size(), put, why);
  out_.clear();
  // A handshake that completes without a certificate still counts as unread; failure is set to tls
  // either way but matters only when read is false.
  outcome_.read = !outcome_.chain.empty();
  outcome_.reason = outcome_.read ? "" : "handshake gave no certificate";
  outcome_.failure = Failure::tls;
  outcome_.seconds =
      std::chrono::duration<double>(Clock::now() - started_).count();
  socket_.close();
  phase_ = Phase::finished;
}

}  // namespace tls
