// The names of the files a walk reads, and what each is read as.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// How a walk takes an entry by its name.
enum class WalkName {
  skipped,  // not looked at
  // *.pem, *.crt, *.cer, *.cert, *.der, *.p7b, *.p7c, *.p12, *.pfx, *.jks,
  // *.jceks, *.keystore, *.truststore, *.crl in any case, or a name of
  // OpenSSL's hashed directories, HHHHHHHH.N or HHHHHHHH.rN: read as a
  // certificate file, never as a manifest.
  certificates,
  // *.yaml, *.yml, *.json, *.kubeconfig in any case, config, kubeconfig, or
  // kubeadm's admin.conf, super-admin.conf, controller-manager.conf,
  // scheduler.conf and kubelet.conf: read by content, Kubernetes objects
  // first. Many such files are something else (a git repository's config),
  // so one that gives no record is passed over.
  manifests,
  // Any other *.conf: a manifest when its first bytes show a kubeconfig
  // (looks_like_kubeconfig), else passed over unread.
  kubeconfig_if_it_shows,
  // cacerts, Java's trust store: a certificate file when its first bytes
  // are a keystore's, DER or PEM (looks_like_certificate_store), else
  // passed over, as /etc/default/cacerts, a shell file, is.
  store_if_it_shows,
};

// walk_name returns how a walk takes the entry name.
WalkName walk_name(const std::string& name);

// is_hashed_name is true for HHHHHHHH.N and HHHHHHHH.rN, the names of
// OpenSSL's hashed directories, which a walk visits after the other entries
// of their directory so that a file linked by both is reported under its
// readable name.
bool is_hashed_name(const std::string& name);

// How many of a file's first bytes a walk looks at to decide on a name that
// does not say enough by itself.
constexpr size_t kPeekBytes = size_t{64} * 1024;

// looks_like_kubeconfig is true when the start of a file holds a top-level
// "kind: Config" and a top-level "clusters:" key, in YAML or JSON spelling.
bool looks_like_kubeconfig(std::string_view start);

// looks_like_certificate_store is true when the start of a file is a JKS or
// JCEKS keystore's magic, a DER SEQUENCE (PKCS#12, as newer Java writes
// cacerts) or text with a PEM BEGIN line.
bool looks_like_certificate_store(std::string_view start);

// no_matching_file is the reason for a walk that found no file by its name.
std::string no_matching_file();

}  // namespace report
