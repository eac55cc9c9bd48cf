#include "certcheck/chain_file.h"

#include <openssl/pem.h>

#include <map>
#include <utility>
#include <vector>

#include "certcheck/pem_loader.h"

namespace certcheck {
namespace {

const PemLabels kKeyLabels = {"PRIVATE KEY", "RSA PRIVATE KEY",
                              "EC PRIVATE KEY"};

// Refuses every pass phrase, so an encrypted key is never opened and no
// prompt is ever shown.
int no_pass_phrase(char* /*buffer*/, int /*size*/, int /*writing*/,
                   void* /*data*/) {
  return -1;
}

// One chain of a file: what it sends, leaf first, and the records of what
// it sends (records[at[i]] is presented[i]'s).
struct FileChain {
  ChainRequest request;
  std::vector<size_t> at;
};

// The chains the kept certificates make, in the order of their objects:
// only certificates sent in a chain are presented, and a chain's issuers
// are offered to it without being sent. One that sends nothing is none.
std::vector<FileChain> file_chains(
    const KeptCertificates& kept,
    const std::vector<CertificateRecord>& records) {
  std::map<size_t, FileChain> by_chain;
  for (const KeptCertificate& k : kept) {
    if (!k.certificate || k.role == ChainRole::alone) {
      continue;
    }
    FileChain& c = by_chain[k.chain];
    if (k.role == ChainRole::issuer) {
      c.request.fetched.push_back(k.certificate.get());
      continue;
    }
    c.request.presented.push_back(k.certificate.get());
    c.request.blocks.push_back(records[k.record].block.value_or(0));
    c.at.push_back(k.record);
  }
  std::vector<FileChain> chains;
  for (auto& [chain, c] : by_chain) {
    if (!c.request.presented.empty()) {
      chains.push_back(std::move(c));
    }
  }
  return chains;
}

// Judges one chain, marks its certificates on or off the path, and returns
// its record, which carries the leaf's item.
CertificateRecord judge_file_chain(
    FileChain& c, std::string_view bytes, const JudgingTime& at,
    const FileChainCheck& check, const std::shared_ptr<const std::string>& path,
    std::vector<CertificateRecord>& records) {
  c.request.at = at;
  c.request.name = check.name;
  c.request.purpose = check.purpose;
  const std::optional<std::string> item = records[c.at.front()].item;
  // A key is looked for beside a file's own chain; the values of a
  // Kubernetes text are not keys in its text.
  if (!item) {
    c.request.key_matches_leaf =
        key_beside_fits(bytes, c.request.presented.front());
  }
  const ChainJudgement judgement = (*check.judge)(c.request);
  mark_on_path(judgement, c.at, records);
  CertificateRecord r = chain_record(judgement, path);
  r.item = item;
  return r;
}

}  // namespace

std::optional<bool> key_beside_fits(std::string_view text, const X509* leaf) {
  std::optional<bool> fits;
  const EVP_PKEY* public_half = X509_get0_pubkey(leaf);
  for_each_certificate_block(text, kKeyLabels, [&](const PemBlock& block) {
    if (!block.complete || pem_block_encrypted(block.text)) {
      return true;
    }
    const BioPtr bio(BIO_new_mem_buf(block.text.data(),
                                     static_cast<int>(block.text.size())));
    const KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr,
                                                   no_pass_phrase, nullptr)
                         : nullptr);
    if (!key) {
      return true;
    }
    fits =
        (public_half != nullptr && EVP_PKEY_eq(key.get(), public_half) == 1) ||
        fits.value_or(false);
    return !*fits;
  });
  return fits;
}

FileRecords for_each_chain_record(
    const std::shared_ptr<const std::string>& path, std::string_view bytes,
    const JudgingTime& at, const Pkcs12Access& access,
    const FileChainCheck& check, const EmitRecord& emit,
    const ReadNamedFile& read_named, ReadAs read_as) {
  std::vector<CertificateRecord> records;
  KeptCertificates kept;
  const FileRecords result = for_each_file_record(
      path, bytes, at, access,
      [&](CertificateRecord&& r) {
        records.push_back(std::move(r));
        return true;
      },
      &kept, check.crl_anchors, read_named, read_as);
  std::vector<CertificateRecord> chains;
  if (check.judge != nullptr) {
    for (FileChain& c : file_chains(kept, records)) {
      chains.push_back(judge_file_chain(c, bytes, at, check, path, records));
    }
  }
  kept.clear();
  for (CertificateRecord& r : records) {
    if (!emit(std::move(r))) {
      return result;
    }
  }
  for (CertificateRecord& r : chains) {
    if (!emit(std::move(r))) {
      break;
    }
  }
  return result;
}

}  // namespace certcheck
