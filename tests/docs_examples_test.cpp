// Runs every example of the README and the man pages that shows output (see
// support/doc_examples.h for how they are marked) and compares what it prints
// with what the document shows, modulo dates, days left and spans
// (normalize_output). The commands run in bash, in a fresh directory holding
// the fixture's files, with the built programs first in PATH; the ports an
// example names are swapped for free ones, and back in its output.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "docs_fixtures.h"
#include "support/doc_examples.h"
#include "support/e2e_runner.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace {

using namespace test_pki;
namespace fs = std::filesystem;

std::vector<DocExample> all_examples() {
  std::vector<DocExample> out;
  for (const char* doc :
       {"README.md", "docs/zarncertutil.1", "docs/zarncertreport.1"}) {
    std::vector<DocExample> found =
        find_doc_examples(doc, slurp(std::string(ZCU_SOURCE_DIR) + "/" + doc));
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

// A port of 127.0.0.1 that nothing listens on now.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// A port after a host: an address or a name with a dot ("rsa:2048" is none).
const std::regex kPort(
    R"(((?:[A-Za-z0-9-]+\.)+[A-Za-z0-9-]+):(\d{2,5})(?![\d.]))");

// Each port the text names after a host, mapped to a free one.
void map_ports(const std::string& text,
               std::map<std::string, std::string>& ports) {
  for (std::sregex_iterator it(text.begin(), text.end(), kPort), end; it != end;
       ++it) {
    if (ports.count((*it)[2]) == 0) {
      ports[(*it)[2]] = std::to_string(free_port());
    }
  }
}

std::string swap_ports(std::string text,
                       const std::map<std::string, std::string>& ports,
                       bool back) {
  std::string out;
  std::smatch m;
  while (std::regex_search(text, m, kPort)) {
    std::string port = m[2];
    for (const auto& [shown, used] : ports) {
      if (port == (back ? used : shown)) {
        port = back ? shown : used;
      }
    }
    out += m.prefix().str() + m[1].str() + ":" + port;
    text = m.suffix();
  }
  return out + text;
}

// The shell script: each command after a mark that keeps $?, and after each
// server's start, a wait until its port answers. The servers are stopped by
// their process ids when the script ends.
std::string script_of(const DocExample& e, const docs::Fixture& f,
                      const docs::Session& s,
                      const std::map<std::string, std::string>& ports) {
  std::string script =
      "exec 2>&1\n"
      "zcu_mark() { zcu_s=$?; printf '\\036\\n'; return $zcu_s; }\n"
      "zcu_wait() { zcu_s=$?; for i in $(seq 200); do (exec 3<>/dev/tcp/$1/$2) "
      "2>/dev/null && break; "
      "sleep 0.05; done; return $zcu_s; }\n"
      "trap 'kill $(jobs -p) 2>/dev/null; wait' EXIT\n";
  auto with_wait = [](const std::string& line) {
    static const std::regex kAccept(R"(-accept ([\d.]+):(\d+))");
    std::smatch m;
    return std::regex_search(line, m, kAccept)
               ? line + "\nzcu_wait " + m[1].str() + " " + m[2].str() + "\n"
               : line + "\n";
  };
  std::istringstream prologue(swap_ports(f.prologue, ports, false));
  for (std::string line; std::getline(prologue, line);) {
    script += with_wait(line);
  }
  for (const DocCommand& c : e.commands) {
    std::string line = swap_ports(c.line, ports, false);
    for (const std::string& p : f.absolute_paths) {
      line = replace_all(line, p, s.root + p);
    }
    script += "zcu_mark\n" + with_wait(line);
  }
  return script + "zcu_mark\n";
}

// The ports of the example's commands and its fixture's prologue.
std::map<std::string, std::string> ports_of(const DocExample& e,
                                            const docs::Fixture& f) {
  std::map<std::string, std::string> ports;
  for (const DocCommand& c : e.commands) {
    map_ports(c.line, ports);
  }
  map_ports(f.prologue, ports);
  return ports;
}

// The script's output cut at its marks: the prologue's, then each command's.
std::vector<std::string> cut_at_marks(std::string out) {
  std::vector<std::string> pieces;
  for (size_t cut; (cut = out.find("\036\n")) != std::string::npos;
       out.erase(0, cut + 2)) {
    pieces.push_back(out.substr(0, cut));
  }
  return pieces;
}

class DocExampleTest : public TempDirTest,
                       public ::testing::WithParamInterface<DocExample> {};

// PATH's first directory: the built programs, or copies another user can run.
std::string bin_dir(const std::string& dir, bool for_others) {
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  for (const std::string exe : {ZCU_EXE, ZCU_REPORT_EXE}) {
    const std::string target = for_others ? program_for_others(exe) : exe;
    fs::create_symlink(target.empty() ? exe : target,
                       bin + "/" + fs::path(exe).filename().string());
  }
  return bin;
}

TEST_P(DocExampleTest, PrintsWhatItShows) {
  const DocExample& e = GetParam();
  if (target_is_windows() || std::getenv("ZCU_LAUNCHER") != nullptr) {
    GTEST_SKIP()
        << "the examples run the native programs in a shell, under no launcher";
  }
  const docs::Fixture* f = docs::find_fixture(e.fixture);
  ASSERT_NE(f, nullptr) << e.file << ":" << e.line
                        << ": an example with no fixture: "
                        << (e.fixture.empty()
                                ? "put <!-- example: FIXTURE --> before it"
                                : e.fixture);
  const docs::Session s{path("work"), path("root"), ZCU_MINT};
  fs::create_directories(s.work);
  f->make(s);
  RunOptions run;
  run.working_dir = s.work;
  const bool as_nobody = f->as_monitoring_user && geteuid() == 0;
  if (as_nobody) {
    const ProgramForOthers program =
        program_for_others_in(ZCU_REPORT_EXE, dir_);
    if (!program.why_not.empty()) {
      GTEST_SKIP() << program.why_not;
    }
    run.prefix = as_nobody_prefix();
  }
  run.env = {"PATH=" + bin_dir(dir_, as_nobody) + ":" + std::getenv("PATH"),
             "LC_ALL=C", "NO_COLOR=1"};
  run.deadline_seconds = 60;
  const std::map<std::string, std::string> ports = ports_of(e, *f);
  write_file(path("example.sh"), script_of(e, *f, s, ports));
  // timeout ends the whole process group, servers and all, before the
  // runner's deadline would end the shell alone.
  const RunResult r = run_program(
      "timeout", {"-k", "5", "45", "bash", path("example.sh")}, dir_, run);
  const std::vector<std::string> printed =
      cut_at_marks(replace_all(swap_ports(r.out, ports, true), s.root, ""));
  ASSERT_EQ(printed.size(), e.commands.size() + 1)
      << "the script:\n"
      << slurp(path("example.sh")) << "printed:\n"
      << r.out << r.err;
  EXPECT_EQ(printed[0], "") << "the fixture's prologue";
  for (size_t i = 0; i < e.commands.size(); ++i) {
    const std::string want = normalize_output(e.commands[i].output),
                      got = normalize_output(printed[i + 1]);
    EXPECT_TRUE(want == got)
        << e.file << ":" << e.line << ": $ " << e.commands[i].line << "\n"
        << side_by_side(want, got);
  }
}

// Instances named by document and fixture, numbered in order.
std::string example_name(const ::testing::TestParamInfo<DocExample>& info) {
  static std::map<std::string, int> seen;
  static std::map<size_t, std::string> names;
  if (names.count(info.index) == 0) {
    std::string base =
        fs::path(info.param.file).filename().string() + "_" +
        (info.param.fixture.empty() ? "unmarked" : info.param.fixture);
    base = std::regex_replace(base, std::regex("[^A-Za-z0-9]"), "_");
    names[info.index] = base + "_" + std::to_string(++seen[base]);
  }
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExampleTest,
                         ::testing::ValuesIn(all_examples()), example_name);

}  // namespace
