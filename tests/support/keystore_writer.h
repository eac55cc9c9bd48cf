// Java keystores (JKS and JCEKS) written byte by byte for the tests and the
// fuzz seeds, with room for the faults a reader must refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_pki {

struct KeystoreEntry {
  enum Kind : std::uint32_t { key = 1, trusted = 2, secret = 3 } kind = trusted;
  std::string alias = "a";
  // DER: the one certificate of a trusted entry, a key entry's chain.
  std::vector<std::string> certificates{};
  std::string type = "X.509";  // each certificate's, in a version 2 store
  std::string protected_key = "not a key";  // a key entry's; never read
  std::uint32_t tag = 0;                    // 0: the kind's own
};

struct KeystoreLayout {
  bool jceks = false;
  std::uint32_t version = 2;
  // The password the digest is made with, as UTF-16 code units.
  std::u16string password = u"changeit";
  std::int64_t entry_count = -1;  // -1: the number of entries
  std::string after_entries{};    // bytes between the last entry and the digest
};

// sealed_key_object returns a serialized Java object laid out as JCEKS keeps
// a secret key: a sealed object of two byte arrays and two strings, with
// the class descriptions and the references to them that the JDK writes.
std::string sealed_key_object();

// to_keystore returns the keystore of the entries, digest included. A
// secret entry's certificates are written as its serialized object.
std::string to_keystore(const std::vector<KeystoreEntry>& entries,
                        const KeystoreLayout& layout = {});

// keystore_first_certificate_length_at returns the offset of the 4-byte length of
// the first certificate of the first entry, to corrupt it.
size_t keystore_first_certificate_length_at(const KeystoreLayout& layout,
                                            const std::string& alias);

}  // namespace test_pki
