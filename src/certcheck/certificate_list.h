// The owning list of certificates that loaders and readers hand back.
#pragma once

#include <vector>

#include "certcheck/openssl_ptr.h"

namespace certcheck {

// The certificates of one text or container, in the order they stand in it.
// The list owns them.
using CertificateList = std::vector<X509Ptr>;

}  // namespace certcheck
