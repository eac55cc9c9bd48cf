// A file judged as the chain a server would send: its first certificate is
// the leaf, the rest what comes after it. In a Kubernetes text each Secret
// with a tls.crt is such a chain, and nothing else is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "certcheck/chain_record.h"
#include "certcheck/file_records.h"

namespace certcheck {

// What a file's chain is judged with besides its bytes.
struct FileChainCheck {
  const JudgeChain* judge = nullptr;
  std::optional<std::string> name;    // --name: the host the leaf must carry
  X509_STORE* crl_anchors = nullptr;  // a CRL's signature is checked against
  // What the leaf is judged as: a server's, unless a client's is asked for.
  ChainPurpose purpose = ChainPurpose::tls_server;
};

// for_each_chain_record emits the file's records as for_each_file_record
// does, then the record of each chain they make, in file order. A file's
// certificates make one chain, and each has on_path set. In a Kubernetes
// text a Secret's tls.crt makes one, leaf first, with its ca.crt offered as
// issuers; only the tls.crt certificates have on_path set, and the chain
// record carries the tls.crt item. Every other certificate is a record
// alone, off no path. A chain's notes and limit name blocks as its records
// are numbered. A file that gave no certificate gives no chain record. A
// PEM private key that is not encrypted, beside a file's chain, must be the
// leaf's: it is compared by its public half and freed at once.
FileRecords for_each_chain_record(
    const std::shared_ptr<const std::string>& path, std::string_view bytes,
    const JudgingTime& at, const Pkcs12Access& access,
    const FileChainCheck& check, const EmitRecord& emit,
    const ReadNamedFile& read_named = {}, ReadAs read_as = ReadAs::content);

// key_beside_fits returns whether an unencrypted private key in the text's
// PEM blocks (PKCS#8, RSA or EC) is the leaf's: true when one of them is,
// false when none is, and nothing when the text holds no such key.
std::optional<bool> key_beside_fits(std::string_view text, const X509* leaf);

}  // namespace certcheck
