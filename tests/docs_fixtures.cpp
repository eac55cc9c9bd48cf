#include "docs_fixtures.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/e2e_runner.h"
#include "support/test_pki.h"

namespace docs {
namespace {

using namespace test_pki;
namespace fs = std::filesystem;

// Half a day from a day boundary, so the days left do not depend on the
// seconds between the minting and the run.
long days(long n) { return n * kDay + kDay / 2; }

void mint(const Session& s, const std::vector<std::string>& args) {
  const RunResult r = run_program(s.mint, args, s.work);
  ASSERT_EQ(r.status, 0) << r.err;
}

// zarncertutil's session: a root and its leaf, and a root of no relation.
void make_utility(const Session& s) {
  mint(s, {"example", s.work});
  mint(s, {"example", s.work + "/other"});
  fs::rename(s.work + "/other/ca.pem", s.work + "/other-ca.pem");
  fs::remove_all(s.work + "/other");
}

// The README's first session, as `zcu_mint report certs` makes it.
void make_certs(const Session& s) { mint(s, {"report", s.work + "/certs"}); }

void make_nothing(const Session&) {}

// The 2021 cross-sign: the new root, and a chain whose third certificate is
// the new root's key cross-signed by an old root, expired five days ago.
void make_cross_sign(const Session& s) {
  const KeyPtr old_key = make_key(), root_key = make_key(), ca_key = make_key(),
               leaf_key = make_key();
  const X509Ptr old_root = make_cert({.subject = "Old Root",
                                      .key = old_key.get(),
                                      .is_ca = true,
                                      .key_usage = "keyCertSign,cRLSign",
                                      .not_before = -3000 * kDay,
                                      .not_after = -days(5)});
  const X509Ptr root = make_cert({.subject = "New Root",
                                  .key = root_key.get(),
                                  .is_ca = true,
                                  .key_usage = "keyCertSign,cRLSign",
                                  .not_after = days(3000),
                                  .serial = 2});
  const X509Ptr cross = make_cert({.subject = "New Root",
                                   .issuer = old_root.get(),
                                   .key = root_key.get(),
                                   .issuer_key = old_key.get(),
                                   .is_ca = true,
                                   .key_usage = "keyCertSign,cRLSign",
                                   .not_before = -1000 * kDay,
                                   .not_after = -days(5),
                                   .serial = 3});
  const X509Ptr ca = make_cert({.subject = "New Intermediate",
                                .issuer = root.get(),
                                .key = ca_key.get(),
                                .issuer_key = root_key.get(),
                                .is_ca = true,
                                .key_usage = "keyCertSign,cRLSign",
                                .not_after = days(400),
                                .serial = 4});
  const X509Ptr leaf = make_cert({.subject = "new.example.test",
                                  .issuer = ca.get(),
                                  .key = leaf_key.get(),
                                  .issuer_key = ca_key.get(),
                                  .not_after = days(200),
                                  .serial = 5,
                                  .subject_alt_name = "DNS:new.example.test"});
  write_file(s.work + "/new-root.pem", to_pem(root.get()));
  write_file(s.work + "/chain.pem",
             to_pem(leaf.get()) + to_pem(ca.get()) + to_pem(cross.get()));
}

// certbot's tree: live/NAME/*.pem are links into archive/NAME/*1.pem, and the
// key is 0600 (unreadable to the user the example runs as).
void make_certbot(const Session& s) {
  const KeyPtr ca_key = make_key(), key = make_key();
  X509Ptr ca = make_cert({.subject = "R11",
                          .key = ca_key.get(),
                          .is_ca = true,
                          .key_usage = "keyCertSign,cRLSign",
                          .not_after = days(648)});
  // The intermediate's whole name, as the README shows it, signed again.
  X509_NAME* dn = X509_NAME_new();
  for (const auto& [field, value] :
       {std::pair{"C", "US"}, {"O", "Let's Encrypt"}, {"CN", "R11"}}) {
    X509_NAME_add_entry_by_txt(dn, field, MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(value),
                               -1, 0, 0);
  }
  ASSERT_EQ(X509_set_subject_name(ca.get(), dn), 1);
  ASSERT_EQ(X509_set_issuer_name(ca.get(), dn), 1);
  X509_NAME_free(dn);
  ASSERT_GT(X509_sign(ca.get(), ca_key.get(), EVP_sha256()), 0);
  const X509Ptr leaf = make_cert({.subject = "example.org",
                                  .issuer = ca.get(),
                                  .key = key.get(),
                                  .issuer_key = ca_key.get(),
                                  .not_before = -10 * kDay - kDay / 2,
                                  .not_after = days(79),
                                  .serial = 2,
                                  .subject_alt_name = "DNS:example.org"});
  const std::string le = s.root + "/etc/letsencrypt";
  const std::string archive = le + "/archive/example.org/",
                    live = le + "/live/example.org/";
  fs::create_directories(archive);
  fs::create_directories(live);
  write_file(archive + "cert1.pem", to_pem(leaf.get()));
  write_file(archive + "chain1.pem", to_pem(ca.get()));
  write_file(archive + "fullchain1.pem", to_pem(leaf.get()) + to_pem(ca.get()));
  write_file(archive + "privkey1.pem", key_to_pem(key.get()));
  // Root reads any file, so the example runs as nobody; anyone else is kept
  // out by the mode.
  ASSERT_EQ(
      chmod((archive + "privkey1.pem").c_str(), geteuid() == 0 ? 0600 : 0), 0);
  for (const char* name : {"cert", "chain", "fullchain", "privkey"}) {
    fs::create_symlink(
        std::string("../../archive/example.org/") + name + "1.pem",
        live + name + ".pem");
  }
}

// One name, two chains: ECDSA clients get a leaf and an intermediate that
// expires in ten days, under a root the system trusts (SSL_CERT_FILE);
// RSA clients get a leaf and a private CA's self-signed root.
void make_two_chains(const Session& s) {
  const KeyPtr root_key = make_key(), ca_key = make_key(), ec_key = make_key();
  const KeyPtr private_key = make_rsa_key(), rsa_key = make_rsa_key();
  const X509Ptr root = make_cert({.subject = "Example Root",
                                  .key = root_key.get(),
                                  .is_ca = true,
                                  .key_usage = "keyCertSign,cRLSign",
                                  .not_after = days(3000)});
  const X509Ptr ca = make_cert({.subject = "Example Intermediate",
                                .issuer = root.get(),
                                .key = ca_key.get(),
                                .issuer_key = root_key.get(),
                                .is_ca = true,
                                .key_usage = "keyCertSign,cRLSign",
                                .not_after = days(10),
                                .serial = 2});
  const X509Ptr ec = make_cert({.subject = "www.example.test",
                                .issuer = ca.get(),
                                .key = ec_key.get(),
                                .issuer_key = ca_key.get(),
                                .not_after = days(80),
                                .serial = 3,
                                .subject_alt_name = "DNS:www.example.test"});
  const X509Ptr private_ca = make_cert({.subject = "Private CA",
                                        .key = private_key.get(),
                                        .is_ca = true,
                                        .key_usage = "keyCertSign,cRLSign",
                                        .not_after = days(3000),
                                        .serial = 4});
  const X509Ptr rsa = make_cert({.subject = "www.example.test",
                                 .issuer = private_ca.get(),
                                 .key = rsa_key.get(),
                                 .issuer_key = private_key.get(),
                                 .not_after = days(80),
                                 .serial = 5,
                                 .subject_alt_name = "DNS:www.example.test"});
  const std::string dir = s.work + "/../server/";
  fs::create_directories(dir);
  write_file(dir + "system-roots.pem", to_pem(root.get()));
  write_file(dir + "ec.pem", to_pem(ec.get()));
  write_file(dir + "ec.key", key_to_pem(ec_key.get()));
  write_file(dir + "ec-chain.pem", to_pem(ca.get()));
  write_file(dir + "rsa.pem", to_pem(rsa.get()));
  write_file(dir + "rsa.key", key_to_pem(rsa_key.get()));
  write_file(dir + "rsa-chain.pem", to_pem(private_ca.get()));
}

const Fixture kFixtures[] = {
    {"utility", make_utility, {}, ""},
    {"certs", make_certs, {}, ""},
    {"loopback", make_nothing, {}, ""},
    {"cross-sign", make_cross_sign, {}, ""},
    {"certbot", make_certbot, {"/etc/letsencrypt"}, "", true},
    {"two-chains",
     make_two_chains,
     {},
     "export SSL_CERT_FILE=../server/system-roots.pem "
     "SSL_CERT_DIR=../server/none\n"
     "openssl s_server -quiet -accept 127.0.0.1:8443 -cert ../server/ec.pem "
     "-key ../server/ec.key "
     "-cert_chain ../server/ec-chain.pem -dcert ../server/rsa.pem -dkey "
     "../server/rsa.key "
     "-dcert_chain ../server/rsa-chain.pem >/dev/null 2>&1 &\n"},
};

}  // namespace

const Fixture* find_fixture(const std::string& name) {
  for (const Fixture& f : kFixtures) {
    if (name == f.name) {
      return &f;
    }
  }
  return nullptr;
}

}  // namespace docs
