/*
 * Holds a password in one NUL-terminated buffer that OPENSSL_cleanse wipes on destruction, and
 * fills it from a file's first line or from an environment variable. A file's whole text is wiped
 * once its line has been copied, so those bytes do not outlast the copy.
 */
#include "support/secret.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/file_reader.h"

namespace support {

Secret::Secret(std::string_view text)
    // OpenSSL takes an int length; a longer password is cut there.
    : bytes_(new char[std::min(text.size(), size_t{INT_MAX - 1}) + 1]),
      size_(static_cast<int>(std::min(text.size(), size_t{INT_MAX - 1}))) {
  std::memcpy(bytes_.get(), text.data(), static_cast<size_t>(size_));
  // The terminator lets c_str go to OpenSSL as a C string, even for an empty password.
  bytes_[static_cast<size_t>(size_)] = '\0';
}

Secret::~Secret() { wipe(bytes_.get(), static_cast<size_t>(size_)); }

void wipe(char* data, size_t size) {
  if (data != nullptr && size > 0) {
    OPENSSL_cleanse(data, size);
  }
}

bool read_password(const std::string& file, const std::string& variable,
                   std::unique_ptr<Secret>& password, std::string& reason) {
  // When both are named, the file wins.
  if (!file.empty()) {
    std::string text;
    std::string why;
    if (!read_file(file.c_str(), text, why)) {
      reason = "--pass-file: " + file + ": " + why;
      return false;
    }
    // With no line break, find gives npos and min takes the whole text; for "abc\r\n" end is 4,
    // then 3, leaving "abc".
    size_t end = std::min(text.find('\n'), text.size());
    if (end > 0 && text[end - 1] == '\r') {
      --end;
    }
    password = std::make_unique<Secret>(std::string_view(text).substr(0, end));
    wipe(text.data(), text.size());
  } else if (!variable.empty()) {
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) {
      reason = "--pass-env: " + variable + " is not set";
      return false;
    }
    password = std::make_unique<Secret>(value);
  }
  return true;
}

}  // namespace support
