// zcu_mint: mints PEM files valid from now, for examples, benchmarks and
// fuzz seeds.
//   zcu_mint example DIR      DIR/ca.pem (a self-signed root) and DIR/leaf.pem
//   zcu_mint chain DIR        root.pem, intermediate.pem, leaf.pem, cas.pem
//   zcu_mint bundle N FILE    N certificates issued by one fresh root
//   zcu_mint ca-bundle N DIR  DIR/cas.pem: N roots then the leaf's own root;
//                             DIR/leaf.pem
//   zcu_mint report DIR       DIR/bundle.pem: a certificate valid for a year,
//                             one that expires in 10 days and one that
//                             expired half a day ago; DIR/key.pem, a private
//                             key; DIR/server.p12, the first certificate with
//                             that key, without a password
//   zcu_mint forms DIR        a valid and an expired certificate in each form
//                             the report reads (test_pki's every_form), and
//                             DIR/secret.p12 with the password "fuzz"
//   zcu_mint keystores DIR    JKS and JCEKS keystores of trusted entries, a
//                             key entry's chain and a secret key, their
//                             digests made with the password "changeit"
//   zcu_mint formats N DIR    N certificates of one root in each form, for
//                             the benchmarks: DIR/bundle.{pem,p7b,p7c,p12}
//                             hold them all, DIR/pem/ and DIR/der/ one a file
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/keystore_writer.h"
#include "support/test_pki.h"

namespace {

int usage() {
  std::fputs(
      "usage: zcu_mint example DIR | chain DIR | bundle N FILE | "
      "ca-bundle N DIR | report DIR | forms DIR | keystores DIR | formats N DIR\n",
      stderr);
  return 2;
}

int run(int argc, char** argv) {
  using namespace test_pki;
  const std::string what = argc > 1 ? argv[1] : "";
  if ((what == "example" || what == "chain") && argc == 3) {
    const std::string dir = argv[2];
    Chain c = make_chain();
    if (what == "example") {
      write_file(dir + "/ca.pem", to_pem(c.root.get()));
      write_file(dir + "/leaf.pem", to_pem(c.root_leaf.get()));
      return 0;
    }
    write_file(dir + "/root.pem", to_pem(c.root.get()));
    write_file(dir + "/intermediate.pem", to_pem(c.intermediate.get()));
    write_file(dir + "/leaf.pem", to_pem(c.leaf.get()));
    write_file(dir + "/cas.pem",
               to_pem(c.intermediate.get()) + to_pem(c.root.get()));
    return 0;
  }
  if (what == "report" && argc == 3) {
    const std::string dir = argv[2];
    Chain c = make_chain();
    auto issued = [&](const char* name, long not_before, long not_after, long serial) {
      return to_pem(make_cert({.subject = name, .issuer = c.intermediate.get(),
                               .key = c.leaf_key.get(), .issuer_key = c.intermediate_key.get(),
                               .not_before = not_before, .not_after = not_after,
                               .serial = serial})
                        .get());
    };
    // Half a day from a day boundary, so the days left that the README
    // shows are what a reader sees.
    const X509Ptr www = make_cert({.subject = "www.example.test", .issuer = c.intermediate.get(),
                                   .key = c.leaf_key.get(), .issuer_key = c.intermediate_key.get(),
                                   .not_before = -kDay, .not_after = 365 * kDay + kDay / 2,
                                   .serial = 20});
    write_file(dir + "/bundle.pem", to_pem(www.get()) +
                                        issued("mail.example.test", -300 * kDay, 10 * kDay + kDay / 2, 21) +
                                        issued("old.example.test", -400 * kDay, -kDay / 2, 22));
    write_file(dir + "/key.pem", key_to_pem(c.leaf_key.get()));
    write_file(dir + "/server.p12", to_pkcs12(c.leaf_key.get(), www.get(), {}, {}));
    return 0;
  }
  if (what == "forms" && argc == 3) {
    const std::string dir = argv[2];
    Chain c = make_chain();
    const X509Ptr good = make_cert({.subject = "good", .issuer = c.root.get(), .key = c.leaf_key.get(),
                                    .issuer_key = c.root_key.get(), .serial = 0});
    const X509Ptr old = make_cert({.subject = "old", .issuer = c.root.get(), .key = c.leaf_key.get(),
                                   .issuer_key = c.root_key.get(), .not_before = -2 * kDay,
                                   .not_after = -kDay});
    for (const auto& [name, bytes] : every_form(good.get(), old.get(), c.leaf_key.get())) {
      write_file(dir + "/" + name, bytes);
    }
    write_file(dir + "/secret.p12",
               to_pkcs12(c.leaf_key.get(), good.get(), {old.get()}, {.password = "fuzz"}));
    return 0;
  }
  if (what == "keystores" && argc == 3) {
    const std::string dir = argv[2];
    Chain c = make_chain();
    const std::string leaf = to_der(c.leaf.get());
    const std::string chain[] = {leaf, to_der(c.intermediate.get()), to_der(c.root.get())};
    const KeystoreEntry trusted{.alias = "root", .certificates = {chain[2]}};
    const KeystoreEntry key{.kind = KeystoreEntry::key, .alias = "server",
                            .certificates = {chain[0], chain[1], chain[2]}};
    const KeystoreEntry secret{.kind = KeystoreEntry::secret, .alias = "aes",
                               .certificates = {sealed_key_object()}};
    write_file(dir + "/trusted.jks", to_keystore({trusted, {.alias = "leaf", .certificates = {leaf}}}));
    write_file(dir + "/chain.jks", to_keystore({key, trusted}));
    write_file(dir + "/v1.jks", to_keystore({trusted, key}, {.version = 1}));
    write_file(dir + "/trusted.jceks", to_keystore({trusted, key}, {.jceks = true}));
    write_file(dir + "/secret.jceks", to_keystore({trusted, secret, key}, {.jceks = true}));
    write_file(dir + "/empty.jks", to_keystore({}));
    write_file(dir + "/sealed-key", sealed_key_object());
    return 0;
  }
  if (what == "formats" && argc == 4) {
    const int n = std::atoi(argv[2]);
    const std::string dir = argv[3];
    Chain c = make_chain();
    const std::string pem = make_bundle(n, c.root.get(), c.root_key.get());
    const auto list = certcheck::load_pem_certificates(pem);
    if (!list || list->size() != static_cast<size_t>(n)) {
      return 1;
    }
    write_file(dir + "/bundle.pem", pem);
    std::vector<const X509*> all;
    for (size_t i = 0; i < list->size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%06zu", i);
      write_file(dir + "/pem/" + name + ".pem", to_pem((*list)[i].get()));
      write_file(dir + "/der/" + name + ".der", to_der((*list)[i].get()));
      all.push_back((*list)[i].get());
    }
    // Each certificate a trusted entry, as a truststore holds them.
    std::vector<KeystoreEntry> entries;
    for (size_t i = 0; i < all.size(); ++i) {
      entries.push_back({.alias = "cert-" + std::to_string(i), .certificates = {to_der(all[i])}});
    }
    write_file(dir + "/bundle.jks", to_keystore(entries));
    write_file(dir + "/bundle.p7b", to_pkcs7(all, true));
    write_file(dir + "/bundle.p7c", to_pkcs7(all, false));
    // The first certificate with its key and the others as CA bags, as a
    // server's file holds its chain.
    KeyPtr key = make_key();
    const X509Ptr own = make_cert({.subject = "server", .issuer = c.root.get(), .key = key.get(),
                                   .issuer_key = c.root_key.get()});
    const std::vector<const X509*> cas(all.begin() + 1, all.end());
    write_file(dir + "/bundle.p12", to_pkcs12(key.get(), own.get(), cas, {}));
    return 0;
  }
  if ((what == "bundle" || what == "ca-bundle") && argc == 4) {
    const int n = std::atoi(argv[2]);
    Chain c = make_chain();
    if (what == "bundle") {
      write_file(argv[3], make_bundle(n, c.root.get(), c.root_key.get()));
      return 0;
    }
    KeyPtr key = make_key();
    const std::string dir = argv[3];
    write_file(dir + "/cas.pem",
               make_root_bundle(n - 1, key.get()) + to_pem(c.root.get()));
    write_file(dir + "/leaf.pem", to_pem(c.root_leaf.get()));
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zcu_mint: %s\n", e.what());
    return 1;
  }
}
