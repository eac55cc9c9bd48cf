// The certificates and the fixture the endpoint rows share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/endpoint_fixture.h"
#include "support/endpoint_rows.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace test_pki {

inline std::string report_exe() {
  return program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE);
}

// The certificates every row serves, minted once: an EC root, EC leaves it
// issued and an RSA leaf it issued, each valid for a different number of
// days (half a day from a boundary) and named as the rows reach them.
struct Pki {
  KeyPtr root_key = make_key(), leaf_key = make_key(), rsa_key = make_rsa_key();
  X509Ptr root = make_cert({.subject = "root",
                            .key = root_key.get(),
                            .is_ca = true,
                            .key_usage = "keyCertSign,cRLSign",
                            .not_after = 300 * kDay + kDay / 2,
                            .serial = 0x1001});
  X509Ptr leaf = issued("leaf.test", leaf_key.get(), 200, 0x1002,
                        "DNS:leaf.test,DNS:fleet.test,DNS:localhost,"
                        "IP:127.0.0.1,IP:::1");
  X509Ptr other = issued("other.test", leaf_key.get(), 150, 0x1003,
                         "DNS:other.test,DNS:fleet.test,IP:127.0.0.1");
  X509Ptr rsa = issued("rsa.test", rsa_key.get(), 100, 0x1004,
                       "DNS:rsa.test,IP:127.0.0.1");

  X509Ptr issued(const std::string& name, EVP_PKEY* key, long days, long serial,
                 const std::string& names = "") const {
    return make_cert({.subject = name,
                      .issuer = root.get(),
                      .key = key,
                      .issuer_key = root_key.get(),
                      .not_after = days * kDay + kDay / 2,
                      .serial = serial,
                      .subject_alt_name = names});
  }
};

inline const Pki& pki() {
  static const Pki minted;
  return minted;
}

// Every row trusts the root, written into its directory, through --ca.
class EndpointTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    write_file(path("root.pem"), to_pem(pki().root.get()));
  }
  // serve starts a TLS server presenting the leaf and the root.
  void serve(TestServer& server, const std::string& listen = "127.0.0.1:0",
             const std::string& max_version = "") {
    const ServerCert chain =
        write_server_cert(dir_, "chain", {pki().leaf.get(), pki().root.get()},
                          pki().leaf_key.get());
    ASSERT_TRUE(server.start({"tls", listen, {chain}, max_version}, dir_));
  }
  // The verdict on a chain of leaf that the root issued, with the root
  // sent or not.
  static ChainVerdict trusted(const X509* leaf, bool root_sent) {
    return trusted_chain(leaf, pki().root.get(),
                         root_sent ? std::vector<std::string>{"root sent"}
                                   : std::vector<std::string>{});
  }
  // The rows of a leaf-and-root chain of a target at an address, and its
  // chain's record.
  static std::string chain_rows(const std::string& target,
                                const std::string& address,
                                const X509* leaf = pki().leaf.get()) {
    return cert_row(leaf, target, address, 1) +
           cert_row(pki().root.get(), target, address, 2) +
           chain_row(target, address, trusted(leaf, true));
  }
  // The rows of a chain of the leaf alone, and its chain's record.
  static std::string leaf_rows(const X509* leaf, const std::string& target,
                               const std::string& address) {
    return cert_row(leaf, target, address, 1) +
           chain_row(target, address, trusted(leaf, false));
  }
  // expect_chain_json checks the three JSON lines of a leaf-and-root chain.
  static void expect_chain_json(const std::vector<std::string>& lines,
                                size_t first, const std::string& target,
                                const std::string& address,
                                const std::string& version = "TLSv1.3",
                                const X509* leaf = pki().leaf.get(),
                                const std::string& key_type = "ecdsa") {
    ASSERT_GE(lines.size(), first + 3);
    expect_cert_json(lines[first], leaf,
                     {target, address, 1, key_type, version});
    expect_cert_json(lines[first + 1], pki().root.get(),
                     {target, address, 2, key_type, version});
    expect_chain_record_json(lines[first + 2], target, address, key_type,
                             trusted(leaf, true));
  }
  // report runs the program with the root as its one anchor.
  TimedRun report(std::vector<std::string> args) {
    args.insert(args.begin(), {"--ca", path("root.pem")});
    return run_report(report_exe(), args, dir_);
  }
};

}  // namespace test_pki
