// The records of live endpoints, the sibling of a file's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "certcheck/certificate_record.h"
#include "certcheck/chain_record.h"
#include "tls/target.h"

namespace tls {

struct EndpointOptions {
  std::optional<std::string> servername;  // SNI for every target
  std::vector<Pin> pins;                  // --resolve
  bool one_address = false;               // probe the first address only
  bool one_key_type = false;              // no second probe for the other keys
  size_t jobs = 128;                      // probes in flight
  size_t per_address = 4;                 // of them to one address and port
  std::int64_t timeout_ms = 10000;        // each address's whole probe
  std::string ehlo;                       // SMTP's EHLO name
  // Judges each chain read, for a record of it after its certificates;
  // null: chains are not judged.
  const certcheck::JudgeChain* judge = nullptr;
};

// for_each_endpoint_record probes every address of every target, many at
// once, and emits each target's records in the order of the targets, as
// soon as it and every target before it are done. A certificate a server
// presented is a record of scope certificate, format tls, in the order
// sent, then, when options.judge is set, the record of the chain's
// judgement (the name is --servername or the target's host; the purpose
// a TLS server's); a probe that gave no chain is one record of scope
// endpoint and status unreachable, with the reason. Returns false when emit
// asked for no more records.
bool for_each_endpoint_record(const std::vector<Target>& targets,
                              const EndpointOptions& options,
                              const certcheck::JudgingTime& at,
                              const certcheck::EmitRecord& emit);

// The targets by index, each asked for once, when it is admitted: only
// those in flight or waiting to be written are kept.
using TargetAt = std::function<Target(size_t)>;
bool for_each_endpoint_record(size_t count, const TargetAt& targets,
                              const EndpointOptions& options,
                              const certcheck::JudgingTime& at,
                              const certcheck::EmitRecord& emit);

}  // namespace tls
