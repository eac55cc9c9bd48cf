// What the report should print for an endpoint, spelled out independently
// of the program: its text rows and summary, and its JSON objects checked
// key by key, for the endpoint rows.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e_runner.h"

namespace test_pki {

// endpoint_where is the name column of an endpoint's record,
// "TARGET (ADDRESS):BLOCK"; block 0 leaves out ":BLOCK" and an empty
// address " (ADDRESS)".
std::string endpoint_where(const std::string& target,
                           const std::string& address, int block);

// cert_row is the text row of a valid certificate the endpoint presented at
// that block, marked when it is not on the chain's path; the certificate's
// subject is one CN.
std::string cert_row(const X509* cert, const std::string& target,
                     const std::string& address, int block,
                     bool on_path = true);

// status_of is a certificate's own status at a window of 30 days: valid,
// expiring, expired or not_yet_valid.
std::string status_of(const X509* cert);

// presented_row is cert_row for a certificate of any status.
std::string presented_row(const X509* cert, const std::string& target,
                          const std::string& address, int block,
                          bool on_path = true);

// What a chain's record holds: its verdict, the certificate on the path
// whose notAfter is the earliest (null: none) and how the record names it,
// the anchor's subject (empty: unanchored), the problems joined by "; "
// (empty: none) and the notes.
struct ChainVerdict {
  std::string status;  // as the record spells it: "valid", "untrusted", ...
  const X509* limit = nullptr;
  std::string limited_by{};  // "block 2, CN=ca"; empty: none
  std::string subject{};     // the leaf's
  std::string issuer{};      // the anchor's
  std::string error{};
  std::vector<std::string> notes{};
};

// trusted_chain is the verdict on a chain of leaf whose anchor is issuer,
// with nothing wrong: valid, the leaf setting the days (it expires first),
// and the notes.
ChainVerdict trusted_chain(const X509* leaf, const X509* anchor,
                           std::vector<std::string> notes = {});

// chain_row is the text row of a chain's record: its status, the days and
// notAfter of the certificate that limits it, and its problems, then its
// notes, then "limited by ..." unless the leaf limits it; "-" for none.
std::string chain_row(const std::string& target, const std::string& address,
                      const ChainVerdict& verdict);

// unreachable_row is the text row of a probe that gave no chain.
std::string unreachable_row(const std::string& target,
                            const std::string& address,
                            const std::string& reason);

// What a run of endpoints and files counted, all of whose certificates and
// chains are valid.
struct RunCounts {
  size_t certificates = 0;  // on a chain's path, or a file's
  size_t off_path = 0;      // sent, but not on the chain's path
  size_t chains = 0;
  size_t endpoints = 1;
  size_t unreachable = 0;
  size_t files = 0;
};

// endpoint_summary is the text summary of such a run.
std::string endpoint_summary(const RunCounts& counts);

// What a certificate record of an endpoint holds beside the certificate.
struct Presented {
  std::string target, address;
  int block;
  std::string key_type, tls_version;
  std::optional<bool> on_path = true;  // empty: no chain judged
};

// expect_cert_json checks every key of a certificate record's JSON object,
// in order, for a certificate of any status; expect_unreachable_json those
// of an unreachable record.
void expect_cert_json(const std::string& line, const X509* cert,
                      const Presented& where);
void expect_unreachable_json(const std::string& line, const std::string& target,
                             const std::string& address,
                             const std::string& reason);

// expect_chain_record_json checks every key of a chain record's JSON object,
// in order.
void expect_chain_record_json(const std::string& line,
                              const std::string& target,
                              const std::string& address,
                              const std::string& key_type,
                              const ChainVerdict& verdict);

// lines splits the text after each line break.
std::vector<std::string> lines_of(const std::string& text);

// A run of the report and how long it took.
struct TimedRun {
  RunResult result;
  std::chrono::duration<double> wall;
};

// run_report runs the program with args in dir, its streams' line ends
// made LF on a Windows target; standard input is the file stdin_path, or
// when empty a pipe that stays silent.
TimedRun run_report(const std::string& exe,
                    const std::vector<std::string>& args,
                    const std::string& dir, int deadline_seconds = 120,
                    const std::string& stdin_path = "");

}  // namespace test_pki
