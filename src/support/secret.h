// A password, held in one buffer of its own and wiped when it goes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace support {

// Secret copies the text into a buffer that no one else sees and clears it
// with OPENSSL_cleanse when destroyed. It is never copied, so no second copy
// outlives it.
class Secret {
 public:
  explicit Secret(std::string_view text);
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // NUL-terminated, for OpenSSL's functions that take a C string.
  const char* c_str() const { return bytes_.get(); }
  int size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  int size_ = 0;
};

// wipe clears the bytes of a buffer that held a secret on its way in.
void wipe(char* data, size_t size);

// read_password reads the password from the first line of file (CR LF or
// LF dropped) or from the environment variable, whichever is named; neither
// named leaves password empty. Its one copy is the Secret: a file's bytes
// are wiped as soon as the line is taken. Returns false with the reason
// ("--pass-file: FILE: <why>", "--pass-env: NAME is not set").
[[nodiscard]] bool read_password(const std::string& file,
                                 const std::string& variable,
                                 std::unique_ptr<Secret>& password,
                                 std::string& reason);

}  // namespace support
