// The names of the files a walk reads.
#pragma once

#include <string>

namespace report {

// takes_certificate_name is true for a name a walk reads: *.pem, *.crt,
// *.cer, *.cert, *.der, *.p7b, *.p7c, *.p12, *.pfx, *.jks, *.jceks,
// *.keystore, *.truststore, *.crl, *.yaml, *.yml or *.json in any case, a
// name of OpenSSL's hashed directories, HHHHHHHH.N or HHHHHHHH.rN, Java's
// trust store, cacerts, or a kubeconfig's usual name: config, kubeconfig or
// admin.conf.
bool takes_certificate_name(const std::string& name);

// takes_manifest_name is true for the names among those that are taken for
// Kubernetes files: *.yaml, *.yml, *.json, config, kubeconfig, admin.conf.
// Many such files are something else (a git repository's config), so a
// walk passes over one that gives no record.
bool takes_manifest_name(const std::string& name);

// no_matching_file is the reason for a walk that found no file by its name.
std::string no_matching_file();

}  // namespace report
