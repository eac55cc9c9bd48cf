// Java keystores, JKS and JCEKS: the certificates they keep, which are not
// encrypted and so are read without a password, and the integrity digest a
// password checks. Keys are stepped over, never decrypted or copied.
// Nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace certcheck {

// is_keystore returns true when the bytes begin with the magic number of a
// JKS (FE ED FE ED) or JCEKS (CE CE CE CE) keystore.
bool is_keystore(std::string_view bytes);

// One certificate of a trusted-certificate entry or of a key entry's chain.
struct KeystoreCertificate {
  std::string_view der;  // borrowed from the bytes parsed
  std::string error;     // why it is not read, when it is not X.509
  // The alias of its entry, as the keystore keeps it (Java's modified
  // UTF-8, which keytool -list prints as it is); borrowed.
  std::string_view alias;
};

struct Keystore {
  bool jceks = false;
  // In file order: the entries', and within a key entry its chain's, leaf
  // first as the keystore keeps it.
  std::vector<KeystoreCertificate> certificates;
  // Why the keystore was not read to its end, naming the entry; empty when
  // it was. A JCEKS secret-key entry, a serialized Java object whose
  // length is written nowhere, is walked to its end (java_object.h) and
  // gives nothing; one that does not parse ends the reading.
  std::string fault;
  bool header_fault = false;  // the fault is before the first entry
  std::uint64_t entries = 0;  // the entry count of the header
  // What the integrity digest covers (every byte before it), and the digest:
  // the last 20 bytes. Both empty when the file is too short to hold them.
  std::string_view covered, digest;
};

// parse_keystore reads the entries of the bytes, which is_keystore took,
// checking every length and count against the bytes left before the digest.
Keystore parse_keystore(std::string_view bytes);

// keystore_digest_matches returns true when the digest is the SHA-1 of the
// password as UTF-16BE, the keystore's fixed salt and the covered bytes.
// The password is UTF-8; bytes that are not are taken one code unit each.
bool keystore_digest_matches(const Keystore& store, std::string_view password);

}  // namespace certcheck
