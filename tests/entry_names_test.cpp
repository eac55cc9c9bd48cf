#include "report/entry_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using report::WalkName;

TEST(EntryNamesTest, WhatAWalkTakesByName) {
  struct Case {
    const char* name;
    WalkName takes;
  };
  static const Case kCases[] = {
      {"tls.crt", WalkName::certificates},
      {"ROOT.PEM", WalkName::certificates},
      {"9d66eef0.0", WalkName::certificates},
      {"9d66eef0.r1", WalkName::certificates},
      {"secrets.yaml", WalkName::manifests},
      {"package.json", WalkName::manifests},
      {"flannel.kubeconfig", WalkName::manifests},
      {"config", WalkName::manifests},
      {"admin.conf", WalkName::manifests},
      {"super-admin.conf", WalkName::manifests},
      {"controller-manager.conf", WalkName::manifests},
      {"scheduler.conf", WalkName::manifests},
      {"kubelet.conf", WalkName::manifests},
      {"bootstrap-kubelet.conf", WalkName::kubeconfig_if_it_shows},
      {"resolv.conf", WalkName::kubeconfig_if_it_shows},
      {"cacerts", WalkName::store_if_it_shows},
      {"cacerts.old", WalkName::skipped},
      {"README", WalkName::skipped},
      {"9d66eef0", WalkName::skipped},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::walk_name(c.name), c.takes);
  }
}

TEST(EntryNamesTest, HashedNamesAreOpenSslsOnly) {
  for (const char* name : {"0123abcd.0", "0123ABCD.12", "0123abcd.r0"}) {
    EXPECT_TRUE(report::is_hashed_name(name)) << name;
  }
  for (const char* name : {"0123abcd.r", "0123abcd.s0", "0123abcd", "0123abc.0",
                           "0123abcd.0x", "0123abcg.0", "Root_A.pem"}) {
    EXPECT_FALSE(report::is_hashed_name(name)) << name;
  }
}

// A kubeconfig as kubectl and kubeadm write it, in YAML or JSON, shows its
// kind and its clusters at the top level; a comment, an indented key or
// another kind does not.
TEST(EntryNamesTest, StartOfAKubeconfig) {
  struct Case {
    const char* name;
    std::string start;
    bool shows;
  };
  const std::string clusters =
      "apiVersion: v1\nclusters:\n- cluster:\n    server: https://k:6443\n";
  static const Case kCases[] = {
      {"kubeadm", clusters + "  name: kubernetes\nkind: Config\nusers: []\n",
       true},
      {"kind_first", "kind: Config\napiVersion: v1\nclusters: []\n", true},
      {"quoted_kind_and_crlf", "clusters:\r\nkind: \"Config\" # kubectl\r\n",
       true},
      {"utf8_mark",
       "\xEF\xBB\xBF"
       "kind: Config\nclusters: []\n",
       true},
      {"json", "{\n    \"kind\": \"Config\",\n    \"clusters\": [],\n}", true},
      {"json_on_one_line", R"({"clusters":[],"kind":"Config"})", true},
      {"json_of_another_kind", R"({"kind": "Secret", "clusters": []})", false},
      {"no_clusters", "kind: Config\nusers: []\n", false},
      {"other_kind", clusters + "kind: ConfigMap\n", false},
      {"indented_kind", clusters + "  kind: Config\n", false},
      {"commented_out", "# kind: Config\n# clusters:\n", false},
      {"ini_file", "[main]\nkind = Config\nclusters = 3\n", false},
      {"empty", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::looks_like_kubeconfig(c.start), c.shows);
  }
}

TEST(EntryNamesTest, StartOfACertificateStore) {
  struct Case {
    const char* name;
    std::string start;
    bool shows;
  };
  static const Case kCases[] = {
      {"jks", std::string("\xFE\xED\xFE\xED\0\0\0\x02", 8), true},
      {"jceks", std::string("\xCE\xCE\xCE\xCE\0\0\0\x02", 8), true},
      {"pkcs12", std::string("\x30\x82\x03\x00", 4), true},
      {"pem_after_a_comment", "# roots\n-----BEGIN CERTIFICATE-----\n", true},
      {"debian_defaults",
       "# Generate /etc/ssl/certs/java/cacerts\ncacerts_updates=yes\n", false},
      {"empty", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report::looks_like_certificate_store(c.start), c.shows);
  }
}

}  // namespace
