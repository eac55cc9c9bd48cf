// A run stopped by SIGTERM, SIGINT or SIGHUP while it writes --output FILE
// removes its temporary file and dies of that signal (a shell shows 128 plus
// its number); FILE is left whole. The run reads a PEM from a pipe the test
// holds open, so it is certainly under way, its temporary file made, when the
// signal comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "report_output_fixture.h"
#include "support/e2e_runner.h"
#include "support/test_pki.h"

extern char** environ;

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

const std::string kOld = "# HELP zarncert_files_read Files the last run read.\nzarncert_files_read 7\n";

class OutputSignalTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    fs::create_directories(path("out"));
    write_file(path("out/certs.prom"), kOld);
  }
  void TearDown() override {
    if (input_ >= 0) {
      close(input_);
    }
    if (pid_ > 0) {
      int status = 0;
      (void)waitpid(pid_, &status, 0);
    }
    OutputTest::TearDown();
  }

  // Starts the run on standard input, a pipe whose end input_ keeps open, with
  // SIGHUP ignored when asked, as nohup leaves it; the stop signals have
  // their default action otherwise.
  void start(bool ignore_hup) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    input_ = ends[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    if (!ignore_hup) {
      sigaddset(&defaults, SIGHUP);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before);
    const std::string exe = report_exe();
    const std::string file = path("out/certs.prom");
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("--format"),
                               const_cast<char*>("prometheus"), const_cast<char*>("--output"),
                               const_cast<char*>(file.c_str()), const_cast<char*>("-"), nullptr};
    const int spawned = posix_spawn(&pid_, exe.c_str(), &actions, &attributes, argv.data(), environ);
    sigaction(SIGHUP, &before, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    ASSERT_EQ(spawned, 0);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(path("out"))) {
      all.push_back(e.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  // Waits until the run has made its temporary file.
  void wait_for_temp() const {
    for (int i = 0; i < 1000 && names().size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(names().size(), 2u);
    EXPECT_EQ(names()[0].rfind(".certs.prom.", 0), 0u) << names()[0];
  }

  // The run's wait status, once it has ended.
  int wait_for_end() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

  int input_ = -1;
  pid_t pid_ = -1;
};

class OutputStopTest : public OutputSignalTest, public ::testing::WithParamInterface<int> {};

TEST_P(OutputStopTest, RemovesTheTemporaryFileAndDiesOfTheSignal) {
  const int sig = GetParam();
  start(false);
  wait_for_temp();
  ASSERT_EQ(kill(pid_, sig), 0);
  const int status = wait_for_end();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;
  EXPECT_EQ(slurp(path("out/certs.prom")), kOld);
  EXPECT_EQ(names(), std::vector<std::string>{"certs.prom"});
}

INSTANTIATE_TEST_SUITE_P(Report, OutputStopTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& param_info) { return std::string(sigabbrev_np(param_info.param)); });

// Under nohup, SIGHUP stays ignored: the run goes on and writes the file.
TEST_F(OutputSignalTest, IgnoredHangupLetsTheRunFinish) {
  start(true);
  wait_for_temp();
  ASSERT_EQ(kill(pid_, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string pem = slurp(path("good.pem"));
  ASSERT_EQ(write(input_, pem.data(), pem.size()), static_cast<ssize_t>(pem.size()));
  close(input_);
  input_ = -1;
  const int status = wait_for_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_NE(slurp(path("out/certs.prom")).find("zarncert_files_read 1\n"), std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{"certs.prom"});
}

}  // namespace
