#include "support/secret.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace support {

Secret::Secret(std::string_view text)
    // OpenSSL takes an int length; a longer password is cut there.
    : bytes_(new char[std::min(text.size(), size_t{INT_MAX - 1}) + 1]),
      size_(static_cast<int>(std::min(text.size(), size_t{INT_MAX - 1}))) {
  std::memcpy(bytes_.get(), text.data(), static_cast<size_t>(size_));
  bytes_[static_cast<size_t>(size_)] = '\0';
}

Secret::~Secret() { wipe(bytes_.get(), static_cast<size_t>(size_)); }

void wipe(char* data, size_t size) {
  if (data != nullptr && size > 0) {
    OPENSSL_cleanse(data, size);
  }
}

}  // namespace support
