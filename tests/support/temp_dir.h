// A fresh temporary directory for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_pki {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // path returns the full path of a file named name in the directory.
  std::string path(const std::string& name) const;
  std::string dir_;
};

std::string make_temp_dir();
void remove_tree(const std::string& dir);

}  // namespace test_pki
