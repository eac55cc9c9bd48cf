/*
 * Creates temporary directories with random names and removes them with their contents.
 * TempDirTest makes one in SetUp and removes it in TearDown.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace test_pki {

std::string make_temp_dir() {
  namespace fs = std::filesystem;
  std::random_device rd;
  for (;;) {
    fs::path p = fs::temp_directory_path() /
                 ("zcu-test-" + std::to_string(rd()) + std::to_string(rd()));
    // create_directory returns false when the name is taken, so another random name is tried until
    // a new one is found.
    if (fs::create_directory(p)) {
      return p.string();
    }
  }
}

void remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    // A tree deeper than PATH_MAX, which the library cannot remove by paths.
    (void)std::system(("rm -rf -- '" + dir + "'").c_str());
  }
}

void TempDirTest::SetUp() { dir_ = make_temp_dir(); }
void TempDirTest::TearDown() { remove_tree(dir_); }

std::string TempDirTest::path(const std::string& name) const {
  return (std::filesystem::path(dir_) / name).string();
}

}  // namespace test_pki
