#include "platform/linux/ProcRunningInstances.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ProcessStarter.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessID;
using platform::RunningInstance;
using platform::StartedProcess;
using platform::linux_qt::ProcRunningInstances;
using platform::testing::TestFolder;

// The fake bundles' Info.plist holds nothing but the identifier: reading
// property lists is not this backend's business.
std::optional<std::string> wholeFile(const std::filesystem::path& file) {
  if (!std::filesystem::is_regular_file(file)) return std::nullopt;
  return TestFolder::read(file);
}

// An identifier no real application on this machine carries.
std::string uniqueIdentifier(std::string_view kind) {
  return "com.tavrinlabs.hovra.tests." + std::string(kind) + "." + std::to_string(platform::currentProcessID());
}

// A bundle whose executable is a copy of sleep, so that /proc names a file
// inside the bundle as the process's executable.
std::filesystem::path makeBundle(const TestFolder& folder, const std::string& name, const std::string& identifier) {
  const std::filesystem::path bundle = folder.path() / (name + ".app");
  folder.write(std::filesystem::path(name + ".app") / "Contents" / "Info.plist", identifier);
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  std::filesystem::copy_file("/usr/bin/sleep", bundle / "Contents" / "MacOS" / "hovra");
  return bundle;
}

// A process that runs until the test ends it, and is ended however the test goes.
struct Sleeper {
  explicit Sleeper(const std::filesystem::path& bundle) {
    const std::vector<std::string> arguments = {"600"};
    auto started = platform::PosixProcessStarter().start(bundle / "Contents" / "MacOS" / "hovra", arguments);
    if (started) process = std::move(*started);
  }
  ~Sleeper() {
    if (process && !ended) {
      ::kill(process->processID(), SIGKILL);
      process->waitForExit();
    }
  }
  ProcessID id() const { return process->processID(); }
  int waitForExit() {
    ended = true;
    return process->waitForExit();
  }

  std::unique_ptr<StartedProcess> process;
  bool ended = false;
};

// Looks until `found` holds of the instances of `identifier`, for a generous while.
bool lookUntil(ProcRunningInstances& instances, const std::string& identifier,
               const std::function<bool(const std::vector<RunningInstance>&)>& found) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (true) {
    if (found(instances.others(identifier))) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool contains(const std::vector<RunningInstance>& instances, ProcessID id) {
  for (const RunningInstance& instance : instances) {
    if (instance.processID == id) return true;
  }
  return false;
}

TEST(ProcRunningInstances, FindsAnInstanceByItsBundleAndEndsItWithSigterm) {
  TestFolder folder;
  const std::string identifier = uniqueIdentifier("found");
  const std::filesystem::path bundle = makeBundle(folder, "Hovra", identifier);
  Sleeper instance(bundle);
  ASSERT_TRUE(instance.process);

  ProcRunningInstances instances(wholeFile);
  ASSERT_TRUE(lookUntil(instances, identifier, [&](const auto& found) { return contains(found, instance.id()); }));
  const std::vector<RunningInstance> found = instances.others(identifier);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().bundle, bundle);

  EXPECT_TRUE(instances.askToQuit(found.front()));
  EXPECT_EQ(instance.waitForExit(), 128 + SIGTERM);
}

TEST(ProcRunningInstances, LeavesOtherIdentifiersAndItselfAlone) {
  TestFolder folder;
  const std::string identifier = uniqueIdentifier("mine");
  Sleeper stranger(makeBundle(folder, "Other", uniqueIdentifier("stranger")));
  Sleeper self(makeBundle(folder, "Hovra", identifier));
  ASSERT_TRUE(stranger.process);
  ASSERT_TRUE(self.process);

  // Seen as another process, the copy is found; taken as this process, it is not.
  ProcRunningInstances fromOutside(wholeFile);
  ASSERT_TRUE(lookUntil(fromOutside, identifier, [&](const auto& found) { return contains(found, self.id()); }));
  EXPECT_FALSE(contains(fromOutside.others(identifier), stranger.id()));

  ProcRunningInstances fromInside(wholeFile, self.id());
  EXPECT_TRUE(fromInside.others(identifier).empty());
  EXPECT_FALSE(fromInside.askToQuit({self.id(), {}}));

  // Neither was sent anything: both still run.
  EXPECT_EQ(::kill(self.id(), 0), 0);
  EXPECT_EQ(::kill(stranger.id(), 0), 0);
}

TEST(ProcRunningInstances, NeverSignalsProcessGroups) {
  ProcRunningInstances instances(wholeFile);
  for (const ProcessID id : {0, -1, -2}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(instances.askToQuit({id, {}}));
  }
}

TEST(ProcRunningInstances, BundleOfExecutable) {
  struct Case {
    const char* executable;
    std::optional<std::filesystem::path> bundle;
  };
  const std::vector<Case> cases = {
      {"/home/dana/Applications/Hovra.app/Contents/MacOS/hovra", "/home/dana/Applications/Hovra.app"},
      {"/media/disk/Hovra Beta.app/Contents/MacOS/hovra", "/media/disk/Hovra Beta.app"},
      {"/usr/bin/hovra", std::nullopt},
      {"/opt/Hovra/Contents/MacOS/hovra", std::nullopt},
      {"/opt/Hovra.app/Contents/Resources/hovra", std::nullopt},
      {"/opt/Hovra.app/MacOS/hovra", std::nullopt},
      {"/.app/Contents/MacOS/hovra", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(ProcRunningInstances::bundleOfExecutable(c.executable), c.bundle);
  }
}

}  // namespace
