// The fixtures of the documents' examples: what each example needs before
// its commands run, made relative to now so that the days left shown are
// those a reader sees.
#pragma once

#include <string>
#include <vector>

namespace docs {

struct Session {
  std::string work;  // the working directory of the commands
  std::string root;  // stands for / where the example names absolute paths
  std::string mint;  // the zcu_mint program
};

struct Fixture {
  const char* name;
  void (*make)(const Session& s);
  // Absolute paths the example names, made below Session::root.
  std::vector<std::string> absolute_paths;
  // Shell lines run before the commands (a server's start), not shown.
  std::string prologue;
  bool as_monitoring_user = false;  // run as nobody when the tests run as root
};

// find_fixture returns the fixture of that name, or null.
const Fixture* find_fixture(const std::string& name);

}  // namespace docs
