// --output keeps the old file's owner, group and mode, or refuses the run and
// leaves the file as it was. Made as root, and as nobody (65534) through
// setpriv, with or without a group 4321 that need not exist by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report_output_fixture.h"
#include "support/e2e_runner.h"
#include "support/file_tree.h"
#include "support/other_user.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;
constexpr unsigned kGroup = 4321;

struct OwnerCase {
  const char* name;
  unsigned uid, gid, mode;  // the old file's
  bool as_nobody;           // else as root
  bool in_group;            // nobody is a member of kGroup
  const char* format;
  int status;  // 0: kept; else refused with the old file's uid:gid
};

const OwnerCase kOwnerCases[] = {
    // A textfile collector's file, root:prometheus 0640, read by the exporter.
    {"root_keeps_the_group", 0, kGroup, 0640, false, false, "prometheus", 0},
    {"root_keeps_another_owner", kNobody, kGroup, 0600, false, false, "text", 0},
    // chown to one's own uid and a group one is in is allowed, and the
    // set-group-ID bit that chown may clear is given back afterwards.
    {"owner_in_the_group_keeps_both_and_setgid", kNobody, kGroup, 02640, true, true, "text", 0},
    {"owner_with_the_same_ids_changes_nothing", kNobody, kNobody, 0604, true, false, "text", 0},
    {"owner_not_in_the_group_is_refused", kNobody, kGroup, 0640, true, false, "prometheus", 2},
    {"another_owner_is_refused_in_nagios_as_unknown", 0, 0, 0644, true, false, "nagios", 3},
};

class OutputOwnerTest : public OutputTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OutputOwnerTest, Run) {
  const OwnerCase& c = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving files to other owners needs root";
  }
  // A directory nobody may write, so only the owner and group can stop it.
  const std::string out = path("out");
  fs::create_directories(out);
  ASSERT_EQ(chown(out.c_str(), kNobody, kNobody), 0);
  const std::string file = out + "/certs.prom";
  write_file(file, "old\n");
  ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
  ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
  const std::string before = describe(file);
  ProgramForOthers program{report_exe(), ""};
  RunOptions options;
  if (c.as_nobody) {
    program = program_for_others_in(program.exe, dir_);
    if (!program.why_not.empty()) {
      GTEST_SKIP() << program.why_not;
    }
    options.prefix = as_nobody_prefix(
        c.in_group ? "--groups=" + std::to_string(kGroup) : "--clear-groups");
  }
  const RunResult r = run_program(
      program.exe, {"--format", c.format, "--output", file, path("good.pem")},
      dir_, options);
  EXPECT_EQ(describe(file), before);  // the mode, owner and group
  if (c.status == 0) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(slurp(file), "old\n");
  } else {
    const std::string message = "cannot write " + file + ": cannot keep its owner and group (" +
                                std::to_string(c.uid) + ":" + std::to_string(c.gid) + ")";
    EXPECT_EQ(r.out, std::string(c.format) == "nagios" ? "CERTS UNKNOWN - " + message + "\n" : "");
    EXPECT_EQ(r.err, "zarncertreport: " + message + "\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(slurp(file), "old\n");
  }
  EXPECT_EQ(describe_tree(out), std::vector<std::string>{"certs.prom: " + before});
}

INSTANTIATE_TEST_SUITE_P(Report, OutputOwnerTest, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A file the run makes gets 0644 and the owner and group of the process.
TEST_F(OutputTest, NewFileIsTheRunnersWithMode0644) {
  const std::string file = path("new.prom");
  const RunResult r = run_program(report_exe(), {"--output", file, path("good.pem")}, dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(describe(file), "file 0644 " + std::to_string(geteuid()) + ":" + std::to_string(getegid()));
}

}  // namespace
