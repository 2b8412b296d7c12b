// The reset helper as it really runs: the application's executable, started
// as a process of its own, reopening a fixture application whose executable
// only leaves a mark.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/PermissionRepair.h"
#include "app/tests/PermissionRepairMachine.h"
#include "ocr/tests/StoreTestFolder.h"
#include "platform/sim/RecordedLog.h"

using namespace std::chrono_literals;
using Service = PermissionRepair::Service;

namespace {

const std::filesystem::path kHovra = HOVRA_APP_EXECUTABLE;
const std::string kTestIdentifier = "com.tavrinlabs.hovra.selftest";
const std::vector<Service> kBoth{Service::accessibility, Service::screenRecording};

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return done();
}

// An application folder at an awkward path whose executable, when opened,
// writes a mark beside itself.
class FixtureApplication {
 public:
  FixtureApplication() {
    bundle_ = folder_.path() / "it's a \"test\" $HOME dir" / "Hovra.app";
    const auto executable = bundle_ / "Contents" / "MacOS" / "hovra";
    ocr::testing::StoreTestFolder::writeText(executable, "#!/bin/sh\n: > \"$0.reopened\"\n");
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    mark_ = executable.string() + ".reopened";
  }

  const std::filesystem::path& bundle() const { return bundle_; }
  bool reopened() const { return std::filesystem::exists(mark_); }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  ocr::testing::StoreTestFolder folder_;
  std::filesystem::path bundle_;
  std::filesystem::path mark_;
};

// The repair with the real process starter and helper, for the fixture application.
PermissionRepair realRepair(permission_testing::Machine& machine, platform::ProcessStarter& starter,
                            const FixtureApplication& app,
                            const std::filesystem::path& executable = kHovra) {
  machine.bundle = app.bundle().string();
  return machine.repair(machine.defaults, starter, executable);
}

}  // namespace

TEST(PermissionResetHelper, LeavesTheApplicationAloneWhileItRuns) {
  FixtureApplication app;
  permission_testing::Machine machine;
  platform::PosixProcessStarter starter;
  auto started = realRepair(machine, starter, app)
                     .runReset(kBoth, kTestIdentifier, platform::currentProcessID(), app.bundle());
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->waitForExit(), 0);
  EXPECT_FALSE(app.reopened());
}

TEST(PermissionResetHelper, ReopensTheApplicationOnceItHasGone) {
  FixtureApplication app;
  // An application that starts the helper with its own process id and ends at
  // once, as when the system ends it for a withdrawn grant.
  platform::PosixProcessStarter starter;
  const std::vector<std::string> arguments{
      "-c", "\"$0\" \"$1\" \"$2\" \"$$\" \"$3\" \"$4\" &", kHovra.string(),
      std::string(PermissionRepair::kResetProcessArgument), kTestIdentifier, app.bundle().string(),
      "Accessibility"};
  auto shortLived = starter.start("/bin/sh", arguments);
  ASSERT_TRUE(shortLived) << shortLived.error();
  ASSERT_EQ((*shortLived)->waitForExit(), 0);
  EXPECT_TRUE(waitFor([&] { return app.reopened(); }));
}

TEST(PermissionResetHelper, RefusesAnIdentifierAShellWouldRunBeforeStartingAnything) {
  FixtureApplication app;
  const std::filesystem::path mark = app.folder() / "shell-ran";
  const std::string touch = "touch '" + mark.string() + "'";
  const std::string identifiers[] = {
      "com.x; " + touch, "$(" + touch + ")", "`" + touch + "`", "com.x' ; " + touch + " ; '",
      "com.x y"};
  permission_testing::Machine machine;
  platform::PosixProcessStarter starter;
  const PermissionRepair repair = realRepair(machine, starter, app);
  for (const std::string& identifier : identifiers) {
    SCOPED_TRACE(identifier);
    platform::sim::RecordedLog log;
    EXPECT_EQ(repair.runReset(kBoth, identifier, platform::currentProcessID(), app.bundle()),
              nullptr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, platform::LogLevel::error);
    EXPECT_EQ(lines[0].category, "permissions");
    EXPECT_EQ(lines[0].message, "could not run the reset: invalid bundle identifier");
  }
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(PermissionResetHelper, AMissingExecutableStartsNothingAndSaysWhy) {
  FixtureApplication app;
  permission_testing::Machine machine;
  platform::PosixProcessStarter starter;
  platform::sim::RecordedLog log;
  EXPECT_EQ(realRepair(machine, starter, app, app.folder() / "missing" / "hovra")
                .runReset(kBoth, kTestIdentifier, platform::currentProcessID(), app.bundle()),
            nullptr);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, platform::LogLevel::error);
  EXPECT_EQ(lines[0].message, "could not run the reset: No such file or directory");
}

// The executable itself turns bad arguments away, whoever started it.
TEST(PermissionResetHelper, TheExecutableRefusesBadArguments) {
  FixtureApplication app;
  const std::string self = std::to_string(platform::currentProcessID());
  const std::string path = app.bundle().string();
  const std::vector<std::string> cases[] = {
      {},
      {"com.x;reboot", self, path, "Accessibility"},
      {kTestIdentifier, self, path, "Camera"},
      {kTestIdentifier, "12x", path},
  };
  platform::PosixProcessStarter starter;
  for (const std::vector<std::string>& arguments : cases) {
    std::vector<std::string> all{std::string(PermissionRepair::kResetProcessArgument)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    SCOPED_TRACE(all.size() > 1 ? all[1] : "(nothing)");
    auto started = starter.start(kHovra, all);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)->waitForExit(), 2);
  }
  EXPECT_FALSE(app.reopened());
}
