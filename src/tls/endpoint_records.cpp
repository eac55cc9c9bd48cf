#include "tls/endpoint_records.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "tls/handshake.h"
#include "tls/probe.h"
#include "tls/socket.h"

namespace tls {
namespace {

using certcheck::CertificateRecord;

// Resolving a name blocks, so it runs on a few threads of its own, which
// hand back what they found. A thread outlives a run whose deadline gave up
// on it: it holds the shared state, not the run.
constexpr size_t kResolverThreads = 8;
// While a name is being resolved the loop looks for the answer this often.
constexpr int kResolverPollMs = 5;
// Targets are admitted this far ahead of the next to be written, at least,
// so that a few silent servers early on do not hold up the rest; what the
// finished ones keep until then is their chains.
constexpr size_t kMinWindow = 4096;

struct Resolved {
  size_t target = 0;
  bool found = false;
  std::vector<Address> addresses;
  std::string why;
};

struct ResolverShared {
  std::mutex mutex;
  std::vector<Resolved> done;
};

// The timeout as the reasons say it: "10 s", "500 ms".
std::string timeout_text(std::int64_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                        : std::to_string(ms) + " ms";
}

// The addresses of IP literals, each to port.
std::vector<Address> addresses_of(const std::vector<std::string>& literals,
                                  std::uint16_t port) {
  std::vector<Address> out;
  for (const std::string& literal : literals) {
    if (std::optional<Address> a = numeric_address(literal, port)) {
      out.push_back(std::move(*a));
    }
  }
  return out;
}

// A record of a target or an address that gave no chain.
CertificateRecord unreachable(std::shared_ptr<const std::string> path,
                              std::optional<std::string> address,
                              Failure failure, std::string reason,
                              std::optional<double> seconds) {
  CertificateRecord r;
  r.scope = certcheck::Scope::endpoint;
  r.status = certcheck::RecordStatus::unreachable;
  r.path = std::move(path);
  r.address = std::move(address);
  r.failure = std::string(failure_name(failure));
  r.error = std::move(reason);
  r.probe_seconds = seconds;
  return r;
}

// The machine's name introduces the report, when it is one that SMTP
// takes; --ehlo was checked as it was read, and this is checked the same.
std::string default_ehlo() {
  std::string name = machine_name();
  return is_ehlo_name(name) ? name : std::string("localhost");
}

bool is_rsa(const std::string& key) { return key == "rsa" || key == "rsa-pss"; }

// What a probe of an address read, made into records as soon as it ends:
// a record is smaller than the certificate it describes, and what waits to
// be written is kept that way.
struct ReadChain {
  bool read = false;
  std::string reason;
  Failure failure = Failure::tls;
  double seconds = 0;
  std::vector<CertificateRecord> records;
};

struct AddressWork {
  Address address;
  ReadChain first;
  ReadChain second;  // offering the other family of keys' signatures only
  bool second_wanted = false;
};

struct TargetWork {
  enum class State { waiting, resolving, probing, done };
  State state = State::waiting;
  Target target;
  std::shared_ptr<const std::string> path;
  std::vector<AddressWork> addresses;
  std::string failure;  // why the name gave no address
  Failure failure_class = Failure::dns;
  Clock::time_point started;
  double seconds = 0;
  size_t probes_left = 0;
};

struct Pending {
  size_t target = 0, address = 0;
  Signatures signatures = Signatures::any;
};

class Loop {
 public:
  Loop(size_t count, const TargetAt& targets, const EndpointOptions& options,
       const certcheck::JudgingTime& at, const certcheck::EmitRecord& emit,
       SSL_CTX* context)
      : count_(count),
        targets_(targets),
        options_(options),
        at_(at),
        emit_(emit),
        context_(context),
        timeout_(std::chrono::milliseconds(options.timeout_ms)),
        timeout_text_(timeout_text(options.timeout_ms)),
        ehlo_(options.ehlo.empty() ? default_ehlo() : options.ehlo),
        jobs_(std::max<size_t>(options.jobs, 1)),
        window_(std::max<size_t>(jobs_ * 4, kMinWindow)),
        resolver_(std::make_shared<ResolverShared>()) {}

  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  // A resolver still waiting is left to finish on its own.
  ~Loop() {
    for (auto& [target, thread] : resolvers_) {
      thread.detach();
    }
  }

  bool run();

 private:
  void admit(size_t t);
  void addresses_known(size_t t, std::vector<Address> addresses);
  void start_probes();
  void probe_done(Probe& probe, size_t t, size_t a);
  void collect_resolved();
  void expire_resolutions(Clock::time_point now);
  void target_done(size_t t);
  bool emit_done();
  bool emit_target(size_t t);
  ReadChain records_of(const TargetWork& w, const AddressWork& a,
                       ProbeOutcome& outcome) const;
  // Adds the judgement of the chain presented, whose records these are.
  void judge_into(std::vector<CertificateRecord>& records,
                  const ProbeOutcome& outcome, const TargetWork& w,
                  const std::string& address, const std::string& key) const;
  // What is kept of the targets admitted and not yet written, the only
  // ones kept, so memory does not grow with the number of targets.
  TargetWork& work(size_t t) { return window_work_[t - next_emit_]; }
  const std::string& key_of(const Pending& p) {
    return work(p.target).addresses[p.address].address.socket_address;
  }

  size_t count_;
  const TargetAt& targets_;
  const EndpointOptions& options_;
  const certcheck::JudgingTime& at_;
  const certcheck::EmitRecord& emit_;
  SSL_CTX* context_;
  std::deque<TargetWork> window_work_;
  Clock::duration timeout_;
  std::string timeout_text_;
  std::string ehlo_;
  size_t jobs_;
  size_t window_;  // targets admitted ahead of the next to be written
  size_t next_admit_ = 0, next_emit_ = 0;
  std::deque<Pending> pending_;
  struct Active {
    std::unique_ptr<Probe> probe;
    size_t target, address;
    std::string key;
  };
  std::vector<Active> active_;
  std::map<std::string, size_t> per_address_;
  std::shared_ptr<ResolverShared> resolver_;
  std::deque<size_t> to_resolve_;
  std::vector<size_t> resolving_;
  std::map<size_t, std::thread> resolvers_;  // by target
};

void Loop::admit(size_t t) {
  window_work_.emplace_back();
  TargetWork& w = work(t);
  w.target = targets_(t);
  const Target& target = w.target;
  w.path = std::make_shared<const std::string>(target.text);
  w.started = Clock::now();
  if (const Pin* pin = pin_for(options_.pins, target)) {
    addresses_known(t, addresses_of(pin->addresses, target.port));
    return;
  }
  if (target.host_is_address) {
    addresses_known(t, addresses_of({target.host}, target.port));
    return;
  }
  w.state = TargetWork::State::resolving;
  to_resolve_.push_back(t);
}

void Loop::addresses_known(size_t t, std::vector<Address> addresses) {
  TargetWork& w = work(t);
  if (addresses.empty()) {
    w.failure = "cannot resolve: no address";
    target_done(t);
    return;
  }
  if (options_.one_address) {
    addresses.resize(1);
  }
  w.state = TargetWork::State::probing;
  for (size_t a = 0; a < addresses.size(); ++a) {
    w.addresses.push_back({std::move(addresses[a]), {}, {}, false});
    pending_.push_back({t, a, Signatures::any});
  }
  w.probes_left = w.addresses.size();
}

void Loop::start_probes() {
  // Names are resolved a few at a time.
  while (!to_resolve_.empty() && resolving_.size() < kResolverThreads) {
    const size_t t = to_resolve_.front();
    to_resolve_.pop_front();
    work(t).started = Clock::now();
    resolving_.push_back(t);
    resolvers_.emplace(
        t, std::thread([shared = resolver_, t, host = work(t).target.host,
                        port = work(t).target.port] {
          Resolved r;
          r.target = t;
          r.found = resolve(host, port, r.addresses, r.why);
          const std::lock_guard<std::mutex> lock(shared->mutex);
          shared->done.push_back(std::move(r));
        }));
  }
  // A probe whose address has its fill waits; those behind it that fit go
  // first. The look ahead is bounded, so a long queue costs nothing.
  const size_t cap = std::max<size_t>(options_.per_address, 1);
  for (auto it = pending_.begin();
       active_.size() < jobs_ && it != pending_.end() &&
       it - pending_.begin() < static_cast<std::ptrdiff_t>(jobs_ * 4);) {
    const std::string& key = key_of(*it);
    size_t& in_flight = per_address_[key];
    if (in_flight >= cap) {
      ++it;
      continue;
    }
    const Target& target = work(it->target).target;
    ProbeRequest request;
    request.address = work(it->target).addresses[it->address].address;
    request.protocol = target.protocol;
    request.server_name = options_.servername      ? *options_.servername
                          : target.host_is_address ? std::string()
                                                   : target.host;
    // The name a dialogue gives (XMPP's stream "to") is the server's
    // name, the same as the SNI: a server of many domains knows no other.
    request.host = options_.servername.value_or(target.host);
    request.ehlo = ehlo_;
    request.signatures = it->signatures;
    request.timeout = timeout_;
    request.timeout_text = timeout_text_;
    auto probe = std::make_unique<Probe>(std::move(request), context_);
    probe->begin();
    ++in_flight;
    active_.push_back({std::move(probe), it->target, it->address, key});
    it = pending_.erase(it);
  }
}

void Loop::probe_done(Probe& probe, size_t t, size_t a) {
  TargetWork& w = work(t);
  AddressWork& address = w.addresses[a];
  ReadChain chain = records_of(w, address, probe.outcome());
  if (probe.request().signatures != Signatures::any) {
    address.second = std::move(chain);
  } else {
    address.first = std::move(chain);
    // A server may hold a certificate of the other family too, which its
    // preference hid: asked for that family alone, it must show it.
    if (address.first.read && !options_.one_key_type) {
      address.second_wanted = true;
      pending_.push_front({t, a,
                           is_rsa(*address.first.records.front().key_type)
                               ? Signatures::not_rsa
                               : Signatures::rsa});
      return;
    }
  }
  if (--w.probes_left == 0) {
    target_done(t);
  }
}

void Loop::target_done(size_t t) {
  TargetWork& w = work(t);
  w.state = TargetWork::State::done;
  w.seconds = std::chrono::duration<double>(Clock::now() - w.started).count();
}

void Loop::collect_resolved() {
  std::vector<Resolved> done;
  {
    const std::lock_guard<std::mutex> lock(resolver_->mutex);
    done.swap(resolver_->done);
  }
  for (Resolved& r : done) {
    // The thread has handed over its answer and is ending.
    if (const auto thread = resolvers_.find(r.target);
        thread != resolvers_.end()) {
      thread->second.join();
      resolvers_.erase(thread);
    }
    const auto at = std::find(resolving_.begin(), resolving_.end(), r.target);
    if (at == resolving_.end()) {
      continue;  // its deadline passed first
    }
    resolving_.erase(at);
    if (!r.found) {
      work(r.target).failure = "cannot resolve: " + r.why;
      target_done(r.target);
    } else {
      addresses_known(r.target, std::move(r.addresses));
    }
  }
}

void Loop::expire_resolutions(Clock::time_point now) {
  for (auto it = resolving_.begin(); it != resolving_.end();) {
    TargetWork& w = work(*it);
    if (now - w.started < timeout_) {
      ++it;
      continue;
    }
    w.failure = "timed out after " + timeout_text_ + " while resolving";
    w.failure_class = Failure::timeout;
    target_done(*it);
    if (const auto thread = resolvers_.find(*it); thread != resolvers_.end()) {
      thread->second.detach();
      resolvers_.erase(thread);
    }
    it = resolving_.erase(it);
  }
}

void Loop::judge_into(std::vector<CertificateRecord>& records,
                      const ProbeOutcome& outcome, const TargetWork& w,
                      const std::string& address,
                      const std::string& key) const {
  certcheck::ChainRequest request;
  for (const certcheck::X509Ptr& cert : outcome.chain) {
    request.presented.push_back(cert.get());
  }
  request.stapled_ocsp = outcome.stapled_ocsp;
  request.staple_asked = true;
  request.at = at_;
  request.name = options_.servername.value_or(w.target.host);
  request.purpose = certcheck::ChainPurpose::tls_server;
  const certcheck::ChainJudgement judgement = (*options_.judge)(request);
  std::vector<size_t> at(records.size());
  for (size_t i = 0; i < at.size(); ++i) {
    at[i] = i;
  }
  certcheck::mark_on_path(judgement, at, records);
  CertificateRecord r = certcheck::chain_record(judgement, w.path);
  r.address = address;
  r.key_type = key;
  records.push_back(std::move(r));
}

ReadChain Loop::records_of(const TargetWork& w, const AddressWork& a,
                           ProbeOutcome& outcome) const {
  ReadChain chain{outcome.read,
                  std::move(outcome.reason),
                  outcome.failure,
                  outcome.seconds,
                  {}};
  if (!outcome.read) {
    return chain;
  }
  const std::string key = key_type(outcome.chain.front().get());
  size_t block = 0;
  chain.records.reserve(outcome.chain.size());
  for (const certcheck::X509Ptr& cert : outcome.chain) {
    CertificateRecord r = certcheck::make_record(cert.get(), at_);
    r.path = w.path;
    r.block = ++block;
    r.format = certcheck::Format::tls;
    r.address = a.address.text;
    r.key_type = key;
    r.tls_version = outcome.version;
    r.probe_seconds = outcome.seconds;
    chain.records.push_back(std::move(r));
  }
  if (options_.judge != nullptr) {
    judge_into(chain.records, outcome, w, a.address.text, key);
  }
  outcome.chain.clear();
  return chain;
}

// Emits the records of the chain; false once emit asked for no more.
bool emit_all(std::vector<CertificateRecord>& records,
              const certcheck::EmitRecord& emit) {
  for (CertificateRecord& r : records) {
    if (!emit(std::move(r))) {
      return false;
    }
  }
  return true;
}

// An address that served two chains names their records by key type.
void mark_two_chains(std::vector<CertificateRecord>& records) {
  for (CertificateRecord& r : records) {
    r.two_chains = true;
  }
}

bool Loop::emit_target(size_t t) {
  TargetWork& w = work(t);
  if (w.addresses.empty()) {
    return emit_(unreachable(w.path, std::nullopt, w.failure_class,
                             std::move(w.failure), w.seconds));
  }
  for (AddressWork& a : w.addresses) {
    if (!a.first.read) {
      if (!emit_(unreachable(w.path, a.address.text, a.first.failure,
                             std::move(a.first.reason), a.first.seconds))) {
        return false;
      }
      continue;
    }
    // The second probe counts when it found another leaf.
    const bool two_chains = a.second.read && a.second.records.front().sha256 !=
                                                 a.first.records.front().sha256;
    if (two_chains) {
      mark_two_chains(a.first.records);
      mark_two_chains(a.second.records);
    }
    if (!emit_all(a.first.records, emit_) ||
        (two_chains && !emit_all(a.second.records, emit_))) {
      return false;
    }
  }
  return true;
}

bool Loop::emit_done() {
  while (next_emit_ < count_ &&
         work(next_emit_).state == TargetWork::State::done) {
    const bool go_on = emit_target(next_emit_);
    window_work_.pop_front();  // what was written is not kept
    ++next_emit_;
    if (!go_on) {
      return false;
    }
  }
  return true;
}

bool Loop::run() {
  std::vector<Waiting> waiting;
  while (next_emit_ < count_) {
    while (next_admit_ < count_ && next_admit_ < next_emit_ + window_) {
      admit(next_admit_++);
    }
    start_probes();
    if (!emit_done()) {
      return false;
    }
    if (next_emit_ == count_) {
      break;
    }
    // Wait for the sockets, the nearest deadline, or a resolver's answer.
    Clock::time_point now = Clock::now();
    Clock::time_point until = now + std::chrono::seconds(1);
    for (const Active& a : active_) {
      until = std::min(until, a.probe->deadline());
    }
    waiting.clear();
    bool finished = false;
    for (const Active& a : active_) {
      waiting.push_back(a.probe->waiting());
      finished = finished || a.probe->finished();
    }
    int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
            .count() +
        1);
    if (!resolving_.empty()) {
      wait_ms = std::min(wait_ms, kResolverPollMs);
    }
    if (finished) {
      wait_ms = 0;  // a connection refused at once
    }
    wait_for(waiting, std::max(wait_ms, 0));
    now = Clock::now();
    for (size_t i = 0; i < active_.size(); ++i) {
      Probe& probe = *active_[i].probe;
      if (waiting[i].readable || waiting[i].writable) {
        probe.advance(waiting[i].readable, waiting[i].writable);
      }
      if (!probe.finished() && now >= probe.deadline()) {
        probe.expire();
      }
    }
    // Finished probes leave the loop, in place.
    size_t kept = 0;
    for (size_t i = 0; i < active_.size(); ++i) {
      Active& a = active_[i];
      if (a.probe->finished()) {
        const auto in_flight = per_address_.find(a.key);
        if (--in_flight->second == 0) {
          per_address_.erase(in_flight);
        }
        probe_done(*a.probe, a.target, a.address);
      } else {
        if (kept != i) {
          active_[kept] = std::move(a);
        }
        ++kept;
      }
    }
    active_.resize(kept);
    collect_resolved();
    expire_resolutions(now);
  }
  return true;
}

}  // namespace

bool for_each_endpoint_record(const std::vector<Target>& targets,
                              const EndpointOptions& options,
                              const certcheck::JudgingTime& at,
                              const certcheck::EmitRecord& emit) {
  return for_each_endpoint_record(
      targets.size(), [&](size_t i) { return targets[i]; }, options, at, emit);
}

bool for_each_endpoint_record(size_t count, const TargetAt& targets,
                              const EndpointOptions& options,
                              const certcheck::JudgingTime& at,
                              const certcheck::EmitRecord& emit) {
  // One context serves every probe of the process.
  static const ClientContextPtr context = [] {
    std::string why;
    return make_client_context(why);
  }();
  std::string why;
  if (!context || !start_networking(why)) {
    for (size_t i = 0; i < count; ++i) {
      if (!emit(unreachable(
              std::make_shared<const std::string>(targets(i).text),
              std::nullopt, context ? Failure::refused : Failure::tls,
              context ? why : "no TLS client context", std::nullopt))) {
        return false;
      }
    }
    return true;
  }
  Loop loop(count, targets, options, at, emit, context.get());
  return loop.run();
}

}  // namespace tls
