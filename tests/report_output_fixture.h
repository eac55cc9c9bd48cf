// What the --output tests share: the program, a fixture with one valid
// certificate, a text replacement.
#pragma once

#include <string>

#include "support/e2e_runner.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace test_pki {

inline std::string report_exe() { return program_under_test("ZCU_REPORT_EXE", ZCU_REPORT_EXE); }

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// A fresh directory holding good.pem, one valid certificate.
class OutputTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (target_is_windows()) {
      GTEST_SKIP() << "POSIX file types";
    }
    KeyPtr key = make_key();
    write_file(path("good.pem"), to_pem(make_cert({.subject = "good", .key = key.get()}).get()));
  }
};

}  // namespace test_pki
