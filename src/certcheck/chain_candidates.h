// Why a certificate that carries an issuer's name was not taken as that
// issuer: a missing issuer that was in fact sent, or is an anchor, is a
// refusal no fetch can mend.
#pragma once

#include <openssl/x509_vfy.h>

#include <vector>

#include "certcheck/chain_problems.h"

namespace certcheck {

// note_passed_over sets passed_over on every raised "unable to get issuer"
// error whose certificate's issuer name is the subject of a certificate
// the request sent or fetched, or of one in ctx's store:
// "CN=X was sent (block 2) but not used: authority and subject key
// identifier mismatch". path is the path built, to tell a loop. ctx is the
// verification's context, still initialised; nothing is taken over.
void note_passed_over(RaisedList& raised, const ChainRequest& request,
                      X509_STORE_CTX* ctx, const std::vector<X509*>& path);

// shown_name returns a name as a problem writes it: "(empty name)" for one
// with no entries.
std::string shown_name(const X509_NAME* name);

}  // namespace certcheck
