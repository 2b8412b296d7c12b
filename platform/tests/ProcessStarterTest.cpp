#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessStarter.h"

using namespace std::chrono_literals;

namespace {

// A file in the test's temporary folder, removed afterwards.
struct ScratchFile {
  std::filesystem::path path;
  explicit ScratchFile(const std::string& name)
      : path(std::filesystem::path(::testing::TempDir()) /
             ("hovra-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove(path);
  }
  ~ScratchFile() { std::filesystem::remove(path); }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::vector<std::string> args(std::initializer_list<std::string> list) { return list; }

}  // namespace

// What the helper finds on starting: every argument as given (no shell saw
// them), the null device on its standard streams, none of our other files,
// and a session of its own.
TEST(PosixProcessStarter, StartsAHelperOfItsOwn) {
  ScratchFile report("starter-report");
  // A file of ours that a careless start would hand down.
  const int inherited = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const std::string script =
      "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
      "leak=closed; [ -e /proc/$$/fd/$1 ] && leak=open\n"
      "shift\n"
      "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
      "{ printf 'arg:%s\\n' \"$@\"; echo \"streams:$in $out $err\"; echo \"leak:$leak\";\n"
      "  [ \"$session\" = $$ ] && echo own-session; } > \"$0\"\n";
  platform::PosixProcessStarter starter;
  auto started = starter.start("/bin/sh", args({"-c", script, report.path.string(),
                                                std::to_string(inherited), "two words",
                                                "it's \"quoted\"", "$HOME", "; touch x", ""}));
  ::close(inherited);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)->waitForExit(), 0);
  EXPECT_EQ(report.text(),
            "arg:two words\n"
            "arg:it's \"quoted\"\n"
            "arg:$HOME\n"
            "arg:; touch x\n"
            "arg:\n"
            "streams:/dev/null /dev/null /dev/null\n"
            "leak:closed\n"
            "own-session\n");
}

TEST(PosixProcessStarter, ReportsHowTheProcessEnded) {
  struct Case {
    std::string script;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -TERM $$", 128 + 15},
  };
  platform::PosixProcessStarter starter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto started = starter.start("/bin/sh", args({"-c", c.script}));
    ASSERT_TRUE(started) << started.error();
    EXPECT_GT((*started)->processID(), 0);
    EXPECT_EQ((*started)->waitForExit(), c.status);
    EXPECT_EQ((*started)->waitForExit(), c.status);  // asked again: the same
  }
}

TEST(PosixProcessStarter, AMissingExecutableFailsWithTheCause) {
  platform::PosixProcessStarter starter;
  const auto started = starter.start("/nonexistent/hovra", args({"x"}));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory");
}

TEST(PosixProcessStarter, AHelperNobodyWaitsForIsReapedInTheBackground) {
  platform::PosixProcessStarter starter;
  platform::ProcessID id = 0;
  {
    auto started = starter.start("/bin/sh", args({"-c", "exit 0"}));
    ASSERT_TRUE(started) << started.error();
    id = (*started)->processID();
  }
  // An unreaped child stays in /proc as a zombie until someone waits for it.
  const std::filesystem::path entry = "/proc/" + std::to_string(id);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// A program started to confirm gets the pipe as descriptor 3, named in its
// environment; its byte, its end without one, or its silence decide.
TEST(StartConfirming, TellsAConfirmationFromAnEndFromSilence) {
  struct Case {
    const char* name;
    const char* script;
    platform::LaunchOutcome outcome;
    std::chrono::milliseconds timeout;
  };
  const std::vector<Case> cases = {
      {"confirms and keeps running",
       "[ \"$HOVRA_LAUNCH_CONFIRM_FD\" = 3 ] && printf 1 >&3; exec sleep 60",
       platform::LaunchOutcome::confirmed, 120'000ms},
      {"confirms and ends at once", "printf 1 >&3; exit 0", platform::LaunchOutcome::confirmed, 120'000ms},
      {"ends without a byte", "exit 1", platform::LaunchOutcome::ended, 120'000ms},
      // Still running, holding the pipe, and saying nothing.
      {"silent", "exec sleep 60", platform::LaunchOutcome::timedOut, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = platform::startConfirming("/bin/sh", args({"-c", c.script}));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)->waitForConfirmation(c.timeout), c.outcome);
    ::kill((*started)->processID(), SIGKILL);
  }
}

// A program not started to confirm, or one that has confirmed, writes nothing.
TEST(StartConfirming, ConfirmsOnlyOnceAndOnlyThroughAPipe) {
  ScratchFile report("confirm-report");
  // Without the variable nothing is sent.
  ::unsetenv("HOVRA_LAUNCH_CONFIRM_FD");
  EXPECT_FALSE(platform::confirmLaunch());
  // A variable naming a file that is no pipe is dropped.
  const int file = ::open(report.path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 3);
  ::setenv("HOVRA_LAUNCH_CONFIRM_FD", std::to_string(file).c_str(), 1);
  EXPECT_FALSE(platform::confirmLaunch());
  EXPECT_EQ(::getenv("HOVRA_LAUNCH_CONFIRM_FD"), nullptr);
  ::close(file);
  EXPECT_EQ(report.text(), "");
  // A pipe gets one byte, once.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::setenv("HOVRA_LAUNCH_CONFIRM_FD", std::to_string(ends[1]).c_str(), 1);
  EXPECT_TRUE(platform::confirmLaunch());
  EXPECT_FALSE(platform::confirmLaunch());
  char got[2] = {0, 0};
  EXPECT_EQ(::read(ends[0], got, 2), 1);
  ::close(ends[0]);
}
