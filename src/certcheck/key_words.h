// A public key and a signature digest in the words a refusal gives them.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace certcheck {

// key_words returns "RSA key of 1024 bits", "EC key on P-192 (192 bits)"
// or "<type> key of N bits"; "a key that cannot be read" for null.
std::string key_words(const EVP_PKEY* key);

// digest_words returns a signature digest's name ("SHA1", "MD5") from its
// NID, "an unknown digest" when it has none.
std::string digest_words(int digest_nid);

}  // namespace certcheck
