// The system's bundle file of anchors, read on demand: a run that judges a
// chain parses only the anchors its chains look up, not the whole file.
#pragma once

#include <openssl/x509_vfy.h>

#include <cstddef>
#include <string>

namespace support {

// add_bundle_lookup adds to the store a lookup that answers for the PEM
// file's certificates as if all of them had been loaded into the store, as
// X509_STORE_load_file does: a lookup by subject adds every certificate of
// the file with that name to the store and answers with the first of them,
// and a name the file lacks falls through to the store's next lookup. The
// file is read once, now, and only each certificate's subject is decoded;
// the rest of a certificate is parsed when its name is first looked up.
// Returns how many certificates the file holds (zero for a file that is
// missing or holds none, which adds no lookup).
std::size_t add_bundle_lookup(X509_STORE* store, const std::string& file);

}  // namespace support
