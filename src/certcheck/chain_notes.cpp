/*
 * Compares the path OpenSSL built with the certificates as sent and words what differs without
 * failing the chain. Certificates are matched by X509_cmp, so a second copy counts as the same
 * certificate. first_sent finds a certificate's earliest index, and out_of_order and chain_notes
 * build on it. presented_on_path is computed separately and passed back into chain_notes, which
 * uses it for the unused notes.
 */
#include "certcheck/chain_notes.h"

#include <cstddef>
#include <optional>

#include "certcheck/certificate_record.h"
#include "certcheck/date_check.h"

namespace certcheck {
namespace {

// The first presented certificate DER-equal to cert.
std::optional<size_t> first_sent(const std::vector<X509*>& presented,
                                 const X509* cert) {
  // Returns the earliest index, so a certificate sent twice is always placed at its first copy.
  for (size_t i = 0; i < presented.size(); ++i) {
    if (X509_cmp(presented[i], cert) == 0) {
      return i;
    }
  }
  return std::nullopt;
}

bool out_of_order(const std::vector<X509*>& presented,
                  const std::vector<X509*>& path) {
  std::optional<size_t> last;
  for (const X509* cert : path) {
    const std::optional<size_t> at = first_sent(presented, cert);
    // Path certificates that were not sent (from the store or fetched) have no index and are
    // skipped, keeping the last one found. Example: sent leaf, root, intermediate; the path leaf,
    // intermediate, root gives indexes 0, 2, 1, and 1 < 2 is out of order.
    if (at && last && *at < *last) {
      return true;
    }
    last = at ? at : last;
  }
  return false;
}

std::string unused_text(const std::string& block, X509* cert, std::time_t now) {
  std::string text = "sent but not used: " + block + ", " +
                     name_text(X509_get_subject_name(cert)).value_or("");
  const std::optional<DateText> end = date_text(X509_get0_notAfter(cert));
  if (end && judge_dates(cert, now, 0) == DateStatus::expired) {
    // The first ten characters of the date text are the day, "YYYY-MM-DD".
    text += ", expired " + end->text.substr(0, 10);
  }
  return text;
}

std::string repeat_text(const std::string& block, size_t copies) {
  return (copies == 2 ? "sent twice: "
                      : "sent " + std::to_string(copies) + " times: ") +
         block;
}

}  // namespace

std::string block_text(const std::vector<size_t>& blocks, size_t index) {
  return "block " +
         std::to_string(index < blocks.size() ? blocks[index] : index + 1);
}

std::vector<bool> presented_on_path(const std::vector<X509*>& presented,
                                    const std::vector<X509*>& path) {
  std::vector<bool> on(presented.size(), false);
  for (size_t i = 0; i < presented.size(); ++i) {
    for (const X509* cert : path) {
      on[i] = on[i] || X509_cmp(presented[i], cert) == 0;
    }
  }
  return on;
}

std::vector<std::string> chain_notes(const std::vector<X509*>& presented,
                                     const std::vector<X509*>& path,
                                     bool anchored,
                                     const std::vector<bool>& on_path,
                                     const std::vector<size_t>& blocks,
                                     std::time_t now) {
  std::vector<std::string> notes;
  if (out_of_order(presented, path)) {
    notes.emplace_back("sent out of order");
  }
  // The last certificate of an anchored path is the anchor, so finding it among those sent means
  // the root was sent.
  if (anchored && !path.empty() && first_sent(presented, path.back())) {
    notes.emplace_back("root sent");
  }
  std::vector<size_t> copies(presented.size(), 0);
  for (size_t i = 0; i < presented.size(); ++i) {
    // Each copy is counted at its first copy's index, so later copies stay at zero and get no
    // notes of their own. Sent A, B, A gives copies 2, 1, 0. The dereference cannot fail, as
    // presented[i] matches itself.
    ++copies[*first_sent(presented, presented[i])];
  }
  for (size_t i = 0; i < presented.size(); ++i) {
    if (copies[i] > 0 && !on_path[i]) {
      notes.push_back(unused_text(block_text(blocks, i), presented[i], now));
    }
  }
  for (size_t i = 0; i < presented.size(); ++i) {
    if (copies[i] > 1) {
      notes.push_back(repeat_text(block_text(blocks, i), copies[i]));
    }
  }
  return notes;
}

}  // namespace certcheck
