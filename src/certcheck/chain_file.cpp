#include "certcheck/chain_file.h"

#include <openssl/pem.h>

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
    const ReadNamedFile& read_named) {
  std::vector<CertificateRecord> records;
  CertificateList kept;
  const FileRecords result = for_each_file_record(
      path, bytes, at, access,
      [&](CertificateRecord&& r) {
        records.push_back(std::move(r));
        return true;
      },
      &kept, check.crl_anchors, read_named);
  // kept[i] is the i-th certificate record's certificate.
  ChainRequest request;
  request.at = at;
  request.name = check.name;
  request.purpose = check.purpose;
  std::vector<size_t> at_record;
  size_t next = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].scope != Scope::certificate || next >= kept.size()) {
      continue;
    }
    if (X509* cert = kept[next++].get()) {
      request.presented.push_back(cert);
      at_record.push_back(i);
    }
  }
  std::optional<CertificateRecord> chain;
  if (!request.presented.empty() && check.judge != nullptr) {
    request.key_matches_leaf =
        key_beside_fits(bytes, request.presented.front());
    const ChainJudgement judgement = (*check.judge)(request);
    mark_on_path(judgement, at_record, records);
    chain = chain_record(judgement, path);
  }
  kept.clear();
  for (CertificateRecord& r : records) {
    if (!emit(std::move(r))) {
      return result;
    }
  }
  if (chain) {
    (void)emit(std::move(*chain));
  }
  return result;
}

}  // namespace certcheck
