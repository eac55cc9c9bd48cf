#include "support/e2e_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace test_pki {
namespace {

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string w; in >> w;) {
    out.push_back(w);
  }
  return out;
}

// A hang fails its own case instead of stalling the suite.
int wait_with_deadline(pid_t pid, int deadline_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "still running after " << deadline_seconds << " s; killed";
      return -2000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
}

}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& dir, const std::string& stdin_path,
                      int deadline_seconds) {
  std::vector<std::string> argv = words(std::getenv("ZCU_LAUNCHER"));
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) {
    cargv.push_back(a.data());
  }
  cargv.push_back(nullptr);

  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  RunResult r;
  const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << cargv[0] << ": " << std::strerror(rc);
    return r;
  }
  r.status = wait_with_deadline(pid, deadline_seconds);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

std::string windows_lines(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      EXPECT_TRUE(i + 1 < s.size() && s[i + 1] == '\n') << "a CR not before LF at byte " << i;
      continue;
    }
    EXPECT_TRUE(s[i] != '\n' || (i > 0 && s[i - 1] == '\r')) << "an LF without CR at byte " << i;
    out += s[i];
  }
  return out;
}

std::vector<std::string> replace_placeholders(std::string& s, const std::string& dir) {
  std::vector<std::string> names;
  for (size_t open = s.find('{'); open != std::string::npos; open = s.find('{', open)) {
    const size_t close = s.find('}', open);
    if (close == std::string::npos) {
      break;
    }
    const std::string name = s.substr(open + 1, close - open - 1);
    names.push_back(name);
    const std::string path = name.empty() ? dir : dir + "/" + name;
    s.replace(open, close - open + 1, path);
    open += path.size();
  }
  return names;
}

std::string with_placeholders(std::string text, const std::string& dir) {
  (void)replace_placeholders(text, dir);
  return text;
}

void provide_placeholders(std::string& s, const std::string& dir, const Provide& provide) {
  for (const std::string& name : replace_placeholders(s, dir)) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + name, ec))) {
      provide(name);
    }
  }
}

RunResult run_row(const std::string& exe, std::vector<std::string> args, const std::string& dir,
                  const Provide& provide, const std::string& stdin_path) {
  for (std::string& a : args) {
    provide_placeholders(a, dir, provide);
  }
  RunResult r = run_program(exe, args, dir, stdin_path);
  if (target_is_windows()) {
    r.out = windows_lines(r.out);
    r.err = windows_lines(r.err);
  }
  return r;
}

std::string program_under_test(const char* variable, const char* built) {
  const char* exe = std::getenv(variable);
  return exe != nullptr && *exe != '\0' ? exe : built;
}

bool target_is_windows() {
  const char* target = std::getenv("ZCU_TARGET");
  return target != nullptr && std::string(target) == "windows";
}

}  // namespace test_pki
