#include "certcheck/chain_judgement.h"

#include <algorithm>
#include <utility>

#include "certcheck/chain_candidates.h"
#include "certcheck/chain_notes.h"
#include "certcheck/chain_problems.h"
#include "certcheck/date_check.h"
#include "certcheck/ocsp_staple.h"
#include "certcheck/openssl_ptr.h"

namespace certcheck {
namespace {

constexpr std::string_view kStatusNames[] = {
    "untrusted", "incomplete",    "name-mismatch", "key-mismatch", "revoked",
    "expired",   "not-yet-valid", "expiring",      "valid",
};

// A verification and what it found. The path is borrowed from the context;
// members are freed in reverse order, the context before the stack it uses.
struct Verification {
  BorrowedX509Stack untrusted;
  StoreCtxPtr ctx;
  RaisedList raised;
  std::vector<X509*> path;
  size_t from_store = 1;  // the first depth taken from the trust store
  bool ran = false;
};

// The verification defaults of a purpose (X509_STORE_CTX_set_default), or
// null for none.
const char* purpose_name(ChainPurpose purpose) {
  switch (purpose) {
    case ChainPurpose::tls_server:
      return "ssl_server";
    case ChainPurpose::tls_client:
      return "ssl_client";
    case ChainPurpose::any:
      break;
  }
  return nullptr;
}

void run_verify(const ChainRequest& request, X509_STORE* store,
                Verification& v) {
  X509* leaf = request.presented.front();
  v.path = {leaf};
  v.untrusted.reset(sk_X509_new_null());
  v.ctx.reset(X509_STORE_CTX_new());
  if (!v.untrusted || !v.ctx) {
    return;
  }
  for (size_t i = 1; i < request.presented.size(); ++i) {
    (void)sk_X509_push(v.untrusted.get(), request.presented[i]);
  }
  for (X509* cert : request.fetched) {
    (void)sk_X509_push(v.untrusted.get(), cert);
  }
  X509_STORE_CTX* ctx = v.ctx.get();
  const char* purpose = purpose_name(request.purpose);
  if (X509_STORE_CTX_init(ctx, store, leaf, v.untrusted.get()) != 1 ||
      (purpose != nullptr && X509_STORE_CTX_set_default(ctx, purpose) != 1)) {
    return;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_time(param, request.at.now);
  X509_VERIFY_PARAM_set_auth_level(param, request.security_level);
  // Strict checking refuses what browsers refuse and OpenSSL's default
  // lets through: a CA without its key identifier, a leaf without its
  // authority's, a basicConstraints that is not critical.
  X509_VERIFY_PARAM_set_flags(
      param, X509_V_FLAG_TRUSTED_FIRST |
                 (request.strict ? X509_V_FLAG_X509_STRICT : 0UL));
  X509_STORE_CTX_set_verify_cb(ctx, judging_callback);
  X509_STORE_CTX_set_app_data(ctx, &v.raised);
  v.ran = X509_verify_cert(ctx) == 1 || !v.raised.empty();
  const STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  if (v.ran && chain != nullptr && sk_X509_num(chain) > 0) {
    v.path.clear();
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      v.path.push_back(sk_X509_value(chain, i));
    }
    v.from_store = static_cast<size_t>(X509_STORE_CTX_get_num_untrusted(ctx));
  }
}

// OpenSSL checks the dates of a certificate only once it has its issuer,
// so the top of a path that reaches no anchor gets its date problem here,
// worded as OpenSSL words it.
void add_date_errors(Verification& v, std::time_t now) {
  for (size_t depth = 0; depth < v.path.size(); ++depth) {
    const DateStatus dates = judge_dates(v.path[depth], now, 0);
    const int code = dates == DateStatus::expired ? X509_V_ERR_CERT_HAS_EXPIRED
                     : dates == DateStatus::not_yet_valid
                         ? X509_V_ERR_CERT_NOT_YET_VALID
                         : X509_V_OK;
    const int d = static_cast<int>(depth);
    if (code != X509_V_OK &&
        std::none_of(v.raised.begin(), v.raised.end(), [&](const Raised& r) {
          return r.code == code && r.depth == d;
        })) {
      v.raised.push_back({code, d, v.path[depth], std::nullopt});
    }
  }
}

// The path ends at an anchor when its top came from the store and was
// trusted there.
bool anchored(const Verification& v) {
  return v.ran && v.path.size() > v.from_store &&
         std::none_of(v.raised.begin(), v.raised.end(), [](const Raised& r) {
           return r.code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
                  r.code == X509_V_ERR_CERT_UNTRUSTED ||
                  r.code == X509_V_ERR_CERT_REJECTED;
         });
}

std::vector<PathStep> path_steps(const Verification& v,
                                 const std::vector<X509*>& presented) {
  std::vector<PathStep> steps;
  for (size_t depth = 0; depth < v.path.size(); ++depth) {
    PathStep step{std::nullopt, subject_of(v.path[depth])};
    // The leaf is block 1 even when it is its own anchor, and the path
    // holds the store's copy of it.
    if (depth == 0) {
      step.sent = 0;
    } else if (depth < v.from_store) {
      const auto at =
          std::find(presented.begin(), presented.end(), v.path[depth]);
      if (at != presented.end()) {
        step.sent = static_cast<size_t>(at - presented.begin());
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The earliest notAfter on the path, the nearer the leaf on a tie.
void set_earliest(const std::vector<X509*>& path, bool anchored,
                  const JudgingTime& at, const std::vector<size_t>& blocks,
                  ChainJudgement& j) {
  std::optional<size_t> limit;
  for (size_t depth = 0; depth < path.size(); ++depth) {
    const std::optional<DateText> end =
        date_text(X509_get0_notAfter(path[depth]));
    if (end && (!j.not_after || end->seconds < j.not_after->seconds)) {
      j.not_after = end;
      limit = depth;
    }
  }
  if (limit) {
    const PathStep& step = j.path[*limit];
    const bool top = *limit + 1 == path.size();
    j.limit_depth = *limit;
    j.limited_by = (step.sent         ? block_text(blocks, *step.sent)
                    : top && anchored ? std::string("anchor")
                                      : std::string("trust store")) +
                   ", " + step.subject;
  }
  if (j.not_after) {
    j.days_left = days_until(j.not_after->seconds, at.now);
  }
}

// Expiring by the comparison judge_dates makes: an end at or before the
// window's last second. A stapled response's next update is such an end,
// as a server whose staple goes stale is refused by clients that require
// one; the chain's dates stay its certificates'.
ChainStatus decide(const ChainJudgement& j,
                   const std::optional<DateText>& staple_end,
                   const JudgingTime& at) {
  if (!j.problems.empty()) {
    return j.problems.front().status;
  }
  const auto soon = [&](const std::optional<DateText>& end) {
    return at.window_seconds > 0 && end &&
           end->seconds <= at.now + at.window_seconds - 1;
  };
  return soon(j.not_after) || soon(staple_end) ? ChainStatus::expiring
                                               : ChainStatus::valid;
}

}  // namespace

std::string_view chain_status_name(ChainStatus status) {
  return kStatusNames[static_cast<int>(status)];
}

bool key_fits(const EVP_PKEY* key, const X509* cert) {
  const EVP_PKEY* public_half = X509_get0_pubkey(cert);
  return key != nullptr && public_half != nullptr &&
         EVP_PKEY_eq(key, public_half) == 1;
}

std::vector<X509*> borrowed_chain(const CertificateList& list) {
  std::vector<X509*> chain;
  chain.reserve(list.size());
  for (const X509Ptr& cert : list) {
    chain.push_back(cert.get());
  }
  return chain;
}

ChainJudgement judge_chain(const ChainRequest& request) {
  ChainJudgement j;
  if (request.presented.empty()) {
    j.problems.push_back({ChainStatus::untrusted, X509_V_OK, std::nullopt,
                          std::nullopt, "no certificate was sent"});
    return j;
  }
  // The store is the caller's and stays untouched: the callback, purpose
  // and time are set on the context alone.
  const StorePtr empty(request.anchors.store ? nullptr : X509_STORE_new());
  X509_STORE* store =
      request.anchors.store ? request.anchors.store : empty.get();
  Verification v;
  run_verify(request, store, v);
  add_date_errors(v, request.at.now);
  note_passed_over(v.raised, request, v.ctx.get(), v.path);
  j.problems = verify_problems(v.raised, request.anchors.count == 0,
                               request.security_level);
  if (!v.ran) {
    j.problems.push_back({ChainStatus::untrusted, X509_V_OK, std::nullopt,
                          std::nullopt, "the chain could not be verified"});
  }
  X509* leaf = request.presented.front();
  add_leaf_problems(request, leaf, j.problems);
  StapleFindings staple;
  if (request.staple_asked || request.stapled_ocsp) {
    staple = judge_staple(request.stapled_ocsp, request.staple_asked, leaf,
                          v.path.size() > 1 ? v.path[1] : nullptr, request.at);
    j.problems.insert(j.problems.end(), staple.problems.begin(),
                      staple.problems.end());
  }
  order_problems(j.problems);
  j.subject = subject_of(leaf);
  j.anchored = anchored(v);
  j.path = path_steps(v, request.presented);
  if (j.anchored) {
    j.issuer = j.path.back().subject;
  }
  j.leaf_revoked = staple.revoked;
  set_earliest(v.path, j.anchored, request.at, request.blocks, j);
  j.status = decide(j, staple.next_update, request.at);
  j.on_path = presented_on_path(request.presented, v.path);
  j.notes = chain_notes(request.presented, v.path, j.anchored, j.on_path,
                        request.blocks, request.at.now);
  j.notes.insert(j.notes.end(), staple.notes.begin(), staple.notes.end());
  return j;
}

}  // namespace certcheck
