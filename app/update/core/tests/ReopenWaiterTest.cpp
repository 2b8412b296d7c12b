#include "app/update/core/ReopenWaiter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/update/core/tests/FailingFiles.h"
#include "app/update/core/tests/TestArchives.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::LaunchOutcome;
using platform::testing::TestFolder;
using update_testing::FailingFiles;

// A home with the new build (8, "2.0") at its place and the one it replaced
// (7, "1.9") set aside in the work folder, as a relaunch leaves them.
struct AfterSwap {
  TestFolder root;
  fs::path bundle = root.path() / "Applications" / "Hovra.app";
  fs::path work = root.path() / "cache" / "com.tavrinlabs.hovra" / "Update";
  fs::path previous = work / "Previous.app";

  AfterSwap() {
    writeBuild(bundle, 8, "2.0");
    writeBuild(previous, 7, "1.9");
  }

  void writeBuild(const fs::path& at, std::int64_t build, std::string_view version,
                  std::string_view identifier = "com.tavrinlabs.hovra") const {
    root.write(at / "Contents" / "Info.plist", update_testing::infoPlist(identifier, build, version));
    const fs::path executable =
        root.write(at / "Contents" / "MacOS" / "hovra", "#!/bin/sh\n# build " + std::to_string(build) + "\n");
    fs::permissions(executable, fs::perms::owner_all);
  }

  // The build number written in the executable at `at`, or "-" when none.
  static std::string buildAt(const fs::path& at) {
    const fs::path executable = at / "Contents" / "MacOS" / "hovra";
    if (!fs::exists(executable)) return "-";
    const std::string text = TestFolder::read(executable);
    return text.substr(text.find("build ") + 6, 1);
  }

  std::vector<std::string> arguments(std::string pid = "4242") const {
    return {pid, bundle.string(), previous.string()};
  }
};

// The waiter's system, with launches answered by the test and every start
// and wait noted.
struct Recorder {
  std::vector<platform::ProcessID> waitedFor;
  std::vector<fs::path> launched;
  std::vector<fs::path> started;
  std::expected<LaunchOutcome, std::string> outcome = LaunchOutcome::confirmed;
  platform::MemoryDefaultsStore defaults;
  platform::Logger log{"com.tavrinlabs.hovra", "update"};

  ReopenWaiterSystem system(const fs::path& work, FileOperations& files) {
    return {
        .workDirectory = work,
        .waitForEnd = [this](platform::ProcessID id) { waitedFor.push_back(id); },
        .launch = [this](const fs::path& executable) {
          launched.push_back(executable);
          return outcome;
        },
        .start = [this](const fs::path& executable) -> std::expected<void, std::string> {
          started.push_back(executable);
          return {};
        },
        .defaults = defaults,
        .files = files,
        .log = log,
    };
  }
};

TEST(ReopenWaiter, KeepsAConfirmedBuildAndPutsBackOneThatEndedOrCouldNotStart) {
  struct Case {
    const char* name;
    std::expected<LaunchOutcome, std::string> outcome;
    std::string buildAtPlace;  // afterwards
    bool workFolderGone;
    bool rolledBack;
  };
  const std::vector<Case> cases = {
      {"confirmed", LaunchOutcome::confirmed, "8", true, false},
      {"ended without confirming", LaunchOutcome::ended, "7", true, true},
      {"could not be started", std::unexpected("Exec format error"), "7", true, true},
      // Perhaps only slow: nothing is taken away from under it.
      {"silent for two minutes", LaunchOutcome::timedOut, "8", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterSwap home;
    Recorder recorder;
    recorder.outcome = c.outcome;
    recorder.defaults.set("reopenedAfterUpdate", true);
    const auto status =
        runReopenWaiter(home.arguments(), recorder.system(home.work, FileOperations::system()));

    EXPECT_EQ(status, ReopenWaiterStatus::done);
    EXPECT_EQ(recorder.waitedFor, std::vector<platform::ProcessID>{4242});
    EXPECT_EQ(recorder.launched, std::vector<fs::path>{home.bundle / "Contents/MacOS/hovra"});
    EXPECT_EQ(AfterSwap::buildAt(home.bundle), c.buildAtPlace);
    EXPECT_EQ(!fs::exists(home.work), c.workFolderGone);
    if (!c.workFolderGone) {
      EXPECT_EQ(AfterSwap::buildAt(home.previous), "7");
    }
    if (c.rolledBack) {
      EXPECT_EQ(recorder.defaults.stringValue("updateRolledBack"), "2.0");
      EXPECT_EQ(recorder.defaults.integerValue("skippedBuild"), 8);
      EXPECT_FALSE(recorder.defaults.contains("reopenedAfterUpdate"));
      // The restored build is started once, without waiting for it.
      EXPECT_EQ(recorder.started, std::vector<fs::path>{home.bundle / "Contents/MacOS/hovra"});
    } else {
      EXPECT_FALSE(recorder.defaults.contains("updateRolledBack"));
      EXPECT_FALSE(recorder.defaults.contains("skippedBuild"));
      EXPECT_TRUE(recorder.defaults.contains("reopenedAfterUpdate"));
      EXPECT_TRUE(recorder.started.empty());
    }
  }
}

TEST(ReopenWaiter, RefusesArgumentsThatDoNotNameAnInstallOfThisApplication) {
  struct Case {
    const char* name;
    std::vector<std::string> (*arguments)(const AfterSwap&);
    void (*prepare)(const AfterSwap&) = nullptr;
  };
  const std::vector<Case> cases = {
      {"too few", [](const AfterSwap& h) { return std::vector<std::string>{"4242", h.bundle.string()}; }},
      {"a pid that is no number", [](const AfterSwap& h) { return h.arguments("42x"); }},
      {"pid 0", [](const AfterSwap& h) { return h.arguments("0"); }},
      {"a negative pid", [](const AfterSwap& h) { return h.arguments("-1"); }},
      {"a relative bundle",
       [](const AfterSwap& h) {
         return std::vector<std::string>{"4242", "Applications/Hovra.app", h.previous.string()};
       }},
      {"a previous build outside the work folder",
       [](const AfterSwap& h) {
         return std::vector<std::string>{"4242", h.bundle.string(),
                                         (h.root.path() / "Previous.app").string()};
       }},
      {"a previous build reached through ..",
       [](const AfterSwap& h) {
         return std::vector<std::string>{"4242", h.bundle.string(),
                                         (h.work / ".." / "Elsewhere" / "Previous.app").string()};
       }},
      {"a previous build of another application", [](const AfterSwap& h) { return h.arguments(); },
       [](const AfterSwap& h) { h.writeBuild(h.previous, 7, "1.9", "com.example.other"); }},
      {"a bundle without its executable", [](const AfterSwap& h) { return h.arguments(); },
       [](const AfterSwap& h) { fs::remove(h.bundle / "Contents/MacOS/hovra"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterSwap home;
    if (c.prepare) c.prepare(home);
    FailingFiles files;
    Recorder recorder;
    EXPECT_EQ(runReopenWaiter(c.arguments(home), recorder.system(home.work, files)),
              ReopenWaiterStatus::badArguments);
    EXPECT_TRUE(recorder.waitedFor.empty());
    EXPECT_TRUE(recorder.launched.empty());
    EXPECT_TRUE(files.calls().empty());
    EXPECT_TRUE(fs::exists(home.previous));
  }
}

TEST(ReopenWaiter, LeavesBothBuildsWhenThePreviousOneCannotGoBack) {
  AfterSwap home;
  Recorder recorder;
  recorder.outcome = LaunchOutcome::ended;
  recorder.defaults.set("reopenedAfterUpdate", true);
  // The exchange is refused for good: the filesystem allows neither it nor the renames.
  FailingFiles files({{FailingFiles::Op::exchange, 1, std::make_error_code(std::errc::permission_denied)}});
  EXPECT_EQ(runReopenWaiter(home.arguments(), recorder.system(home.work, files)),
            ReopenWaiterStatus::notRestored);
  EXPECT_EQ(AfterSwap::buildAt(home.bundle), "8");
  EXPECT_EQ(AfterSwap::buildAt(home.previous), "7");
  EXPECT_TRUE(recorder.started.empty());
  EXPECT_FALSE(recorder.defaults.contains("updateRolledBack"));
}

TEST(ReopenWaiter, ArgumentsCarryEachPathWhole) {
  EXPECT_EQ(reopenWaiterArguments(4242, "/home/a b/Applications/Hovra.app",
                                  "/home/a b/.cache/x/Update/Previous.app"),
            (std::vector<std::string>{"--reopen-after-update", "4242", "/home/a b/Applications/Hovra.app",
                                      "/home/a b/.cache/x/Update/Previous.app"}));
}

}  // namespace
