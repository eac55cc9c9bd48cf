/*
 * Runs a program under test as a child process with chosen standard streams, environment and
 * working directory, and collects its exit status and output. run_program builds argv from the
 * prefix, the ZCU_LAUNCHER words, the program and its arguments, and merges the environment. It
 * then sets up a file action for each stream, spawns the child, waits with a deadline and reads
 * stdout and stderr back from files in dir or from a pseudo-terminal. run_row first expands {name}
 * placeholders in the arguments, asking provide to create any path not there yet. On a Windows
 * target it also converts the captured line ends.
 */
#include "support/e2e_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace test_pki {
namespace {

// A null text, as from an unset variable, gives no words.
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
  // Polls every 5 ms instead of blocking, so the deadline can be checked between polls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "still running after " << deadline_seconds << " s; killed";
      // -2000 lies outside the exit-status range, the 1000 + signal range and the -1000 of a run
      // that never started, so a timeout can be told apart.
      return -2000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Example: a program ended by SIGTERM (15) gives 1015.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
}

}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// The pipe ends and the terminal of one run, closed when the run is over.
struct Fds {
  std::vector<int> fds;
  // Closing on destruction means every return path of run_program releases its pipe and terminal
  // ends.
  ~Fds() {
    for (const int fd : fds) {
      close(fd);
    }
  }
  int add(int fd) {
    fds.push_back(fd);
    return fd;
  }
};

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  // Stops at end of file or at the first read error, including EAGAIN on a non-blocking descriptor
  // with nothing left.
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

// Returns the master end, or -1, and passes the slave end back through slave. Raw mode keeps the
// terminal from translating line ends or echoing, so the output reads back as it was written.
int open_raw_terminal(int& slave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return -1;
  }
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  if (slave < 0 || tcgetattr(slave, &raw) != 0) {
    return -1;
  }
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  return master;
}

}  // namespace

RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options) {
  std::vector<std::string> argv = options.prefix;
  for (const std::string& w : words(std::getenv("ZCU_LAUNCHER"))) {
    argv.push_back(w);
  }
  // A relative program name would be looked up from the new working directory.
  argv.push_back(exe.find('/') != std::string::npos && !options.working_dir.empty()
                     ? std::filesystem::absolute(exe).string()
                     : exe);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) {
    // These pointers stay valid because argv is not changed again before the spawn.
    cargv.push_back(a.data());
  }
  cargv.push_back(nullptr);
  // The options' variables replace those of the same name.
  std::vector<std::string> env(options.env);
  auto overridden = [&](std::string_view entry) {
    return std::any_of(options.env.begin(), options.env.end(), [&](const std::string& o) {
      // Compares names including the '=', so PATH=... does not replace PATHEXT=.... Example: with
      // env {"HOME=/t"}, an inherited HOME=/root is dropped and only HOME=/t is passed on.
      const size_t eq = o.find('=') + 1;
      return entry.substr(0, eq) == std::string_view(o).substr(0, eq);
    });
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) {
      env.push_back(*e);
    }
  }
  std::vector<char*> cenv;
  for (std::string& e : env) {
    cenv.push_back(e.data());
  }
  cenv.push_back(nullptr);

  // Each run truncates these files, so a run overwrites the previous run's output in the same dir.
  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  Fds fds;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_path.empty()) {
    // The writing end stays open in fds until the program has ended.
    int p[2];
    // O_CLOEXEC keeps the child from inheriting the writing end. The dup2 onto descriptor 0 gives
    // the child a copy of the reading end without the flag.
    if (pipe2(p, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, fds.add(p[0]), 0);
      fds.add(p[1]);
    }
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdin_path.c_str(), O_RDONLY, 0);
  }
  int terminal = -1;
  switch (options.stdout_to) {
    case StdoutTo::file:
      posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case StdoutTo::full:
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
      break;
    case StdoutTo::closed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case StdoutTo::broken_pipe: {
      // The reading end is gone before the program starts: every write fails.
      int p[2];
      if (pipe2(p, O_CLOEXEC) == 0) {
        close(p[0]);
        posix_spawn_file_actions_adddup2(&actions, fds.add(p[1]), 1);
      }
      break;
    }
    case StdoutTo::terminal: {
      int slave = -1;
      terminal = open_raw_terminal(slave);
      if (terminal >= 0) {
        fds.add(terminal);
        posix_spawn_file_actions_adddup2(&actions, fds.add(slave), 1);
      }
      break;
    }
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.working_dir.empty()) {
    // The chdir happens in the child before exec, which is why a relative exe containing '/' was
    // made absolute above.
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }
  // The child's SIGPIPE is its default or ignored, whatever this process has.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  void (*saved)(int) = SIG_DFL;
  if (options.ignore_sigpipe) {
    // An ignored disposition survives exec, so ignoring SIGPIPE here just around the spawn gives
    // the child an ignored SIGPIPE. The old handler is restored right after.
    saved = signal(SIGPIPE, SIG_IGN);
  } else {
    // Otherwise the child's SIGPIPE is reset to its default, even if this process ignores it.
    posix_spawnattr_setsigdefault(&attr, &sigpipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = 0;
  RunResult r;
  const int rc = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
  if (options.ignore_sigpipe) {
    signal(SIGPIPE, saved);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << cargv[0] << ": " << std::strerror(rc);
    // A failed start leaves status at -1000 and both streams empty.
    return r;
  }
  r.status = wait_with_deadline(pid, options.deadline_seconds);
  if (terminal >= 0) {
    // What the program left in the terminal, read without waiting for more.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    // The child has already ended and the slave end stays open in fds, so reading stops at EAGAIN
    // once the buffer is drained, not at end of file.
    r.out = read_all(terminal);
  } else if (options.stdout_to == StdoutTo::file) {
    r.out = slurp(out_path);
  }
  r.err = slurp(err_path);
  return r;
}

std::string windows_lines(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      // A CR is dropped either way; the expectation only records whether it stood before an LF.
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
  // Searching resumes after the inserted path, so braces inside dir are not expanded. An unmatched
  // '{' ends the scan.
  for (size_t open = s.find('{'); open != std::string::npos; open = s.find('{', open)) {
    const size_t close = s.find('}', open);
    if (close == std::string::npos) {
      break;
    }
    const std::string name = s.substr(open + 1, close - open - 1);
    names.push_back(name);
    // Example: with dir /t, "--out={x.pem}" becomes "--out=/t/x.pem" and yields x.pem, while "{}"
    // becomes "/t" and yields an empty name.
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
    // symlink_status makes a dangling link count as existing, so provide is not called for it. A
    // status that cannot be read counts as missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir + "/" + name, ec))) {
      provide(name);
    }
  }
}

RunResult run_row(const std::string& exe, std::vector<std::string> args, const std::string& dir,
                  const Provide& provide, const RunOptions& options) {
  for (std::string& a : args) {
    provide_placeholders(a, dir, provide);
  }
  RunResult r = run_program(exe, args, dir, options);
  // Conversion depends on ZCU_TARGET, not on the host, and is applied to the captured text after
  // the run.
  if (target_is_windows()) {
    r.out = windows_lines(r.out);
    r.err = windows_lines(r.err);
  }
  return r;
}

std::string program_under_test(const char* variable, const char* built) {
  const char* exe = std::getenv(variable);
  // An empty value counts as unset.
  return exe != nullptr && *exe != '\0' ? exe : built;
}

bool target_is_windows() {
  const char* target = std::getenv("ZCU_TARGET");
  return target != nullptr && std::string(target) == "windows";
}

std::string last_line(const std::string& s) {
  // Starting the search two bytes before the end skips the text's own final line break. Example:
  // "a\nb\n" finds the break at index 1 and returns "b\n", while a one-line text comes back whole.
  const size_t cut = s.rfind('\n', s.size() >= 2 ? s.size() - 2 : 0);
  return cut == std::string::npos ? s : s.substr(cut + 1);
}

std::string row(const std::string& status, const std::string& days, const std::string& not_after,
                const std::string& where, const std::string& what) {
  // The fixed widths, separators, line break and terminator add up to 53 bytes, so 64 plus where
  // and what leaves room when status, days and notAfter fit their widths.
  std::vector<char> line(64 + where.size() + what.size());
  // Status is left-aligned in 19 columns and days right-aligned in 8, the right-aligned column
  // that normalize_output turns into "D".
  std::snprintf(line.data(), line.size(), "%-19s %8s %-20s %s %s\n",
                status.c_str(), days.c_str(), not_after.c_str(), where.c_str(),
                what.c_str());
  return line.data();
}

}  // namespace test_pki
