// What the report should print for an endpoint, spelled out independently
// of the program: its text rows and summary, and its JSON objects checked
// key by key, for the endpoint rows.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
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
// that block; the certificate's subject is one CN.
std::string cert_row(const X509* cert, const std::string& target,
                     const std::string& address, int block);

// unreachable_row is the text row of a probe that gave no chain.
std::string unreachable_row(const std::string& target,
                            const std::string& address,
                            const std::string& reason);

// endpoint_summary is the text summary of a run of endpoints and files,
// all of whose certificates are valid.
std::string endpoint_summary(size_t certificates, size_t endpoints,
                             size_t unreachable, size_t files = 0);

// What a certificate record of an endpoint holds beside the certificate.
struct Presented {
  std::string target, address;
  int block;
  std::string key_type, tls_version;
};

// expect_cert_json checks every key of a certificate record's JSON object,
// in order; expect_unreachable_json those of an unreachable record.
void expect_cert_json(const std::string& line, const X509* cert,
                      const Presented& where);
void expect_unreachable_json(const std::string& line, const std::string& target,
                             const std::string& address,
                             const std::string& reason);

// lines splits the text after each line break.
std::vector<std::string> lines_of(const std::string& text);

// A run of the report and how long it took.
struct TimedRun {
  RunResult result;
  std::chrono::duration<double> wall;
};

// run_report runs the program with args in dir, its streams' line ends
// made LF on a Windows target.
TimedRun run_report(const std::string& exe,
                    const std::vector<std::string>& args,
                    const std::string& dir, int deadline_seconds = 120);

}  // namespace test_pki
