// Starts a built program with arguments and captures what it did, for the
// end-to-end tables.
//
// ZCU_LAUNCHER (words separated by blanks) is put in front of the program,
// and ZCU_TARGET=windows means lines must end in CR LF.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test_pki {

struct RunResult {
  std::string out, err;
  int status = -1000;  // the exit status, or 1000 + the signal
};

// Where the program's standard output goes: a file that is read back, a
// device that is always full, nowhere (closed), a pipe that nobody reads, or
// a terminal (a pseudo-terminal in raw mode, read back).
enum class StdoutTo { file, full, closed, broken_pipe, terminal };

struct RunOptions {
  // Standard input; empty: a pipe that stays open and silent until the
  // program ends, so a program that waits for input meets the deadline.
  std::string stdin_path{};
  StdoutTo stdout_to = StdoutTo::file;
  bool ignore_sigpipe = false;  // else SIGPIPE has its default action
  std::vector<std::string> prefix{};  // a command put before the launcher
  std::vector<std::string> env{};     // NAME=VALUE, added to the environment
  // The program's working directory; empty: this process's. Tests that run
  // in parallel share theirs, so a relative name is only safe in one of its own.
  std::string working_dir{};
  int deadline_seconds = 300;
};

// run_program starts exe with args (no shell between: names with blanks or
// brackets arrive as they are) and the streams that options name, capturing
// what it writes through files in dir. A program still running after the
// deadline is killed and the run fails the test.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& dir, const RunOptions& options = {});

// program_under_test returns the program named by the environment variable,
// or the built one when the variable is unset or empty.
std::string program_under_test(const char* variable, const char* built);

// windows_lines turns each CR LF into LF and fails the test on a lone CR or LF.
std::string windows_lines(const std::string& s);

// target_is_windows is true when ZCU_TARGET=windows.
bool target_is_windows();

std::string slurp(const std::string& path);

// row is one line of zarncertreport's text form, spelled out independently
// of the program: status, days left, notAfter, where and what.
std::string row(const std::string& status, const std::string& days, const std::string& not_after,
                const std::string& where, const std::string& what);

// last_line returns the text's last line, with its line break.
std::string last_line(const std::string& s);

// replace_placeholders turns each {name} into dir/name ({} into dir itself)
// and returns the names it replaced.
std::vector<std::string> replace_placeholders(std::string& s, const std::string& dir);

// with_placeholders returns the text with its placeholders replaced.
std::string with_placeholders(std::string text, const std::string& dir);

// Makes the file or directory that a placeholder names.
using Provide = std::function<void(const std::string& name)>;

// provide_placeholders replaces the placeholders of s, first calling provide
// for each name whose path does not exist yet.
void provide_placeholders(std::string& s, const std::string& dir, const Provide& provide);

// run_row provides and replaces the placeholders of args, then runs exe as
// run_program does. On a
// Windows target, the captured streams' CR LF line ends become LF, and a
// lone CR or LF fails the test.
RunResult run_row(const std::string& exe, std::vector<std::string> args, const std::string& dir,
                  const Provide& provide, const RunOptions& options = {});

}  // namespace test_pki
