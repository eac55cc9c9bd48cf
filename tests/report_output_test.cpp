// --output FILE against what FILE may name on a POSIX system: links, which
// are followed and stay links; what is not a regular file, which is refused
// and left as it was; /dev/stdout itself. Each row runs the built program and
// then compares the whole tree it worked in, link targets and device numbers
// included, with what it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report_output_fixture.h"
#include "support/e2e_runner.h"
#include "support/file_tree.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

// FILE is tree/out/certs.prom; the files a row makes all hold "old\n".
struct LinkCase {
  const char* name;
  std::vector<const char*> files;                          // under tree/
  std::vector<std::pair<const char*, const char*>> links;  // name, target ({} is tree)
  const char* written;  // the file that gets the report; "" for none
  int status;
  const char* err;  // after "cannot write FILE: "; {} is tree
};

const LinkCase kLinkCases[] = {
    {"link_to_a_file_replaces_that_file", {"out/real.prom"}, {{"out/certs.prom", "real.prom"}}, "out/real.prom", 0,
     ""},
    {"relative_links_are_followed_from_their_own_directories",
     {"data/real.prom"},
     {{"out/certs.prom", "../hop/next"}, {"hop/next", "../data/real.prom"}},
     "data/real.prom",
     0,
     ""},
    {"absolute_link_is_followed", {"data/real.prom"}, {{"out/certs.prom", "{}/data/real.prom"}}, "data/real.prom", 0, ""},
    {"link_to_a_missing_file_creates_it", {}, {{"out/certs.prom", "new.prom"}}, "out/new.prom", 0, ""},
    {"dangling_link_into_a_missing_directory_fails",
     {},
     {{"out/certs.prom", "../nowhere/certs.prom"}},
     "",
     2,
     "cannot create a temporary file in {}/out/../nowhere/: No such file or directory"},
    {"link_loop_fails",
     {},
     {{"out/certs.prom", "loop"}, {"out/loop", "certs.prom"}},
     "",
     2,
     "Too many levels of symbolic links"},
};

class OutputLinkTest : public OutputTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(OutputLinkTest, Run) {
  const LinkCase& c = GetParam();
  const std::string tree = path("tree");
  fs::create_directories(tree + "/out");
  for (const char* f : c.files) {
    write_file(tree + "/" + f, "old\n");
  }
  for (const auto& [name, target] : c.links) {
    fs::create_directories(fs::path(tree + "/" + name).parent_path());
    fs::create_symlink(replace_all(target, "{}", tree), tree + "/" + name);
  }
  std::vector<std::string> expected = describe_tree(tree);
  const std::string file = tree + "/out/certs.prom";
  const RunResult r = run_program(report_exe(), {"--output", file, path("good.pem")}, dir_);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.status == 0 ? "" : "zarncertreport: cannot write " + file + ": " + replace_all(c.err, "{}", tree) + "\n");
  EXPECT_EQ(r.status, c.status);
  const std::string written = std::string(c.written).empty() ? "" : tree + "/" + c.written;
  if (!written.empty()) {
    EXPECT_NE(slurp(written).find("1 certificate in 1 file: 1 valid\n"), std::string::npos);
    const std::string line = std::string(c.written) + ": " + describe(written);
    if (std::find(expected.begin(), expected.end(), line) == expected.end()) {
      // Made by the run, as any new file: 0644, the runner's.
      EXPECT_EQ(describe(written), "file 0644 " + std::to_string(geteuid()) + ":" + std::to_string(getegid()));
      expected.push_back(line);
      std::sort(expected.begin(), expected.end());
    }
  }
  // Every link still the link it was, nothing left beside, the rest untouched.
  EXPECT_EQ(describe_tree(tree), expected);
  for (const char* f : c.files) {
    if (tree + "/" + f != written) {
      EXPECT_EQ(slurp(tree + "/" + f), "old\n") << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Report, OutputLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

void make_socket(const std::string& p) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(p.size(), sizeof address.sun_path);
  p.copy(address.sun_path, p.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// FILE, made as what is not a regular file; tree/out holds it and old.prom.
struct KindCase {
  const char* name;
  std::function<void(const std::string& file)> make;
  bool needs_root;  // mknod
  const char* format;
  int status;
};

const KindCase kKindCases[] = {
    {"fifo_is_refused", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }, false, "text", 2},
    {"fifo_is_refused_in_nagios_as_unknown", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); },
     false, "nagios", 3},
    {"link_to_a_fifo_is_refused",
     [](const std::string& f) {
       ASSERT_EQ(mkfifo((f + ".fifo").c_str(), 0644), 0);
       fs::create_symlink(fs::path(f).filename().string() + ".fifo", f);
     },
     false, "prometheus", 2},
    {"directory_is_refused", [](const std::string& f) { write_file(f + "/inside", "old\n"); }, false, "text", 2},
    {"socket_is_refused", make_socket, false, "text", 2},
    {"character_device_is_refused",
     [](const std::string& f) { ASSERT_EQ(mknod(f.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, true, "text", 2},
    {"block_device_is_refused",
     [](const std::string& f) { ASSERT_EQ(mknod(f.c_str(), S_IFBLK | 0600, makedev(7, 200)), 0); }, true, "json",
     2},
};

class OutputKindTest : public OutputTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(OutputKindTest, RefusedBeforeAnythingIsMade) {
  const KindCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "mknod needs root";
  }
  const std::string tree = path("tree");
  write_file(tree + "/out/old.prom", "old\n");
  const std::string file = tree + "/out/certs.prom";
  c.make(file);
  const std::vector<std::string> before = describe_tree(tree);
  const RunResult r = run_program(report_exe(), {"--format", c.format, "--output", file, path("good.pem")}, dir_);
  const std::string message = "cannot write " + file + ": not a regular file";
  // The plugin says why on standard output too, where monitoring looks.
  EXPECT_EQ(r.out, std::string(c.format) == "nagios" ? "CERTS UNKNOWN - " + message + "\n" : "");
  EXPECT_EQ(r.err, "zarncertreport: " + message + "\n");
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(describe_tree(tree), before);
}

INSTANTIATE_TEST_SUITE_P(Report, OutputKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --output /dev/stdout: what standard output is decides, and /dev/stdout
// itself stays what it was (on Linux a link to /proc/self/fd/1).
struct StdoutCase {
  const char* name;
  StdoutTo to;
  bool refused;
};

const StdoutCase kStdoutCases[] = {
    {"pipe_is_refused", StdoutTo::broken_pipe, true},
    {"terminal_is_refused", StdoutTo::terminal, true},
    // The file standard output names is replaced by a rename, like any other.
    {"file_is_replaced", StdoutTo::file, false},
};

class OutputDevStdoutTest : public OutputTest, public ::testing::WithParamInterface<StdoutCase> {};

TEST_P(OutputDevStdoutTest, Run) {
  const StdoutCase& c = GetParam();
  const std::string before = describe("/dev/stdout");
  ASSERT_NE(before, "") << "no /dev/stdout";
  RunOptions options;
  options.stdout_to = c.to;
  const RunResult r = run_program(report_exe(), {"--output", "/dev/stdout", path("good.pem")}, dir_, options);
  const std::string after = describe("/dev/stdout");
  EXPECT_EQ(after, before);
  if (after != before && before.rfind("link -> ", 0) == 0) {
    // A faulty run as root replaced the system's link: put it back.
    const std::string spare = "/dev/.stdout.restore";
    (void)unlink(spare.c_str());
    if (symlink(before.substr(8).c_str(), spare.c_str()) == 0) {
      (void)rename(spare.c_str(), "/dev/stdout");
    }
  }
  if (c.refused) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zarncertreport: cannot write /dev/stdout: not a regular file\n");
    EXPECT_EQ(r.status, 2);
  } else {
    EXPECT_NE(r.out.find("1 certificate in 1 file: 1 valid\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Nothing left beside the captured streams.
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == ".stdout" || name == ".stderr" || name == "good.pem") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Report, OutputDevStdoutTest, ::testing::ValuesIn(kStdoutCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
