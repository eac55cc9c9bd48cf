/*
 * Builds the words for a key or a signature digest from OpenSSL's names: an EC key by its curve,
 * RSA by name, another type by its short name, each with its size in bits.
 */
#include "certcheck/key_words.h"

#include <openssl/ec.h>
#include <openssl/objects.h>

namespace certcheck {

std::string key_words(const EVP_PKEY* key) {
  if (key == nullptr) {
    return "a key that cannot be read";
  }
  const std::string bits = std::to_string(EVP_PKEY_get_bits(key)) + " bits";
  const int type = EVP_PKEY_get_base_id(key);
  if (type == EVP_PKEY_EC) {
    char group[64] = {};
    size_t length = 0;
    // When the group name cannot be had, an EC key falls through to the generic wording below.
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1) {
      // A NIST curve by its short name (P-192), any other by OpenSSL's.
      const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group));
      return std::string("EC key on ") + (nist != nullptr ? nist : group) +
             " (" + bits + ")";
    }
  }
  const char* name = type == EVP_PKEY_RSA ? "RSA" : OBJ_nid2sn(type);
  // A type with no name gives "a key of N bits".
  return std::string(name != nullptr && type != NID_undef ? name : "a") +
         " key of " + bits;
}

std::string digest_words(int digest_nid) {
  const char* name = digest_nid != NID_undef ? OBJ_nid2sn(digest_nid) : nullptr;
  return name != nullptr ? name : "an unknown digest";
}

}  // namespace certcheck
