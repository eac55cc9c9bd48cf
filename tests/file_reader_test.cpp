#include "support/file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using support::read_file;
using test_pki::write_file;

class FileReaderTest : public test_pki::TempDirTest {};

TEST_F(FileReaderTest, TextOrAFixedReason) {
  write_file(path("plain.pem"), "abc\n");
  write_file(path("with-nul.pem"), std::string("abc\0def", 7));
  write_file(path("big.pem"), "");
  std::filesystem::resize_file(path("big.pem"), std::uintmax_t{1} << 31);
  struct Case {
    std::string name, file;
    bool ok;
    std::string text_or_reason;
  };
  const Case kCases[] = {
      {"plain", path("plain.pem"), true, "abc\n"},
      // Binary files are read whole; a text's reader cuts at the NUL.
      {"keeps_bytes_after_nul", path("with-nul.pem"), true, std::string("abc\0def", 7)},
      {"missing", path("missing.pem"), false, "cannot open: No such file or directory"},
      {"exactly_2_gib", path("big.pem"), false, "2 GiB or larger"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = "left over";
    std::string reason;
    EXPECT_EQ(read_file(c.file.c_str(), text, reason), c.ok);
    EXPECT_EQ(c.ok ? text : reason, c.text_or_reason);
    if (!c.ok) {
      EXPECT_EQ(text, "");
    }
  }
}

TEST_F(FileReaderTest, OnlyRegularFilesAreRead) {
  std::vector<std::string> others = {dir_};
#ifndef _WIN32
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  others.push_back(path("fifo"));  // no writer: must not block
  others.push_back("/dev/null");
#endif
  for (const std::string& file : others) {
    SCOPED_TRACE(file);
    std::string text;
    std::string reason;
    EXPECT_FALSE(read_file(file.c_str(), text, reason));
    // Windows refuses to open a directory at all.
    EXPECT_TRUE(reason == "not a regular file" || reason.rfind("cannot open: ", 0) == 0) << reason;
  }
}

}  // namespace
