// What the chain judgement notes without failing: how the path it built
// compares with the order the certificates were sent in.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

namespace certcheck {

// presented_on_path returns, for each presented certificate, whether the
// same certificate (DER-equal, so a second copy or a sent anchor counts) is
// on the path.
std::vector<bool> presented_on_path(const std::vector<X509*>& presented,
                                    const std::vector<X509*>& path);

// chain_notes returns, in this order: "sent out of order" when the path
// does not follow the order sent; "root sent" when the anchor that ends an
// anchored path was sent too; "sent but not used: block N, SUBJECT" for each
// certificate off the path, with ", expired YYYY-MM-DD" when it has expired
// at now; "sent twice: block N" (or "sent K times") for each repeat.
std::vector<std::string> chain_notes(const std::vector<X509*>& presented,
                                     const std::vector<X509*>& path,
                                     bool anchored,
                                     const std::vector<bool>& on_path,
                                     const std::vector<size_t>& blocks,
                                     std::time_t now);

// block_text returns "block N" for the index-th presented certificate: N
// is blocks[index] when blocks has it, index + 1 otherwise.
std::string block_text(const std::vector<size_t>& blocks, size_t index);

}  // namespace certcheck
