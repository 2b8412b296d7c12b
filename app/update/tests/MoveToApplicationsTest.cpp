#include "app/update/MoveToApplications.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <filesystem>
#include <string>
#include <vector>

#include "app/update/core/BundleCopy.h"
#include "app/update/core/BundlePlace.h"
#include "app/update/core/tests/SampleBundle.h"
#include "platform/linux/tests/ScopedVariable.h"
#include "platform/sim/SimModalAlerts.h"
#include "platform/sim/SimProcessStarter.h"
#include "platform/sim/SimRunningInstances.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using update_testing::BundleFolder;
using update_testing::treeSnapshot;
using update_testing::writeSampleBundle;

constexpr int kMove = 0;
constexpr int kNotNow = 1;

// The offer over simulated alerts, instances and process starts, in a
// temporary home whose trash is the real one of the desktop's rules.
class MoveToApplicationsTest : public ::testing::Test {
 protected:
  MoveToApplicationsTest()
      : home_("HOME", (folder.path() / "home").c_str()),
        dataHome_("XDG_DATA_HOME", (folder.path() / "home" / ".local" / "share").c_str()) {}

  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "hovra_app_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    fs::create_directories(home());
    writeSampleBundle(bundle());
  }

  fs::path home() const { return folder.path() / "home"; }
  fs::path bundle() const { return folder.path() / "volume" / "Hovra 0.5" / "Hovra.app"; }
  fs::path destination() const { return home() / "Applications" / "Hovra.app"; }
  fs::path trash() const { return home() / ".local" / "share" / "Trash"; }

  // An older copy already in ~/Applications, told apart by one file.
  void installOldCopy() {
    fs::create_directories(destination() / "Contents");
    std::ofstream(destination() / "Contents" / "old") << "the old build";
  }

  bool offer(fs::path running) {
    move_to_applications::Environment environment{
        .bundle = std::move(running),
        .home = home().string(),
        .alerts = alerts,
        .instances = instances,
        .starter = starter,
        .isTransient = [this](const fs::path& path) { return path == bundle() || isTransientBundlePlace(path); },
        .moveToTrash = move_to_applications::moveToUserTrash,
        .copy = [this](const fs::path& from, const fs::path& to) { return copyBundle(from, to, copyCheck); },
        .beforeOpening = [this] { events.push_back("before opening, " + std::to_string(starter.starts().size()) + " started"); },
        .quitSoon = [this] { events.push_back("quit"); },
    };
    return move_to_applications::offer(environment);
  }

  BundleFolder folder;
  // The trash follows the home folder's filesystem as well as XDG_DATA_HOME.
  linux_testing::ScopedVariable home_;
  linux_testing::ScopedVariable dataHome_;
  platform::sim::SimModalAlerts alerts;
  platform::sim::SimRunningInstances instances{100};
  platform::sim::SimProcessStarter starter;
  BundleCopyCheck copyCheck;
  std::vector<std::string> events;
};

TEST_F(MoveToApplicationsTest, OfferedOnlyWhereTheApplicationCannotStay) {
  struct Case {
    std::string bundle;
    bool offered;
  };
  const std::string h = home().string();
  const std::vector<Case> cases = {
      {"/media/dana/Hovra 0.5/Hovra.app", true},
      {"/run/media/dana/HOVRA/Hovra.app", true},
      {"/mnt/usb/Hovra.app", true},
      {"/Volumes/Hovra/Hovra.app", true},
      {h + "/.cache/AppTranslocation/A1B2/d/Hovra.app", true},
      {h + "/Applications/Hovra.app", false},
      {h + "/Downloads/Hovra.app", false},
      {"/opt/x/Hovra.app", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    alerts = {};
    alerts.answerNext(kNotNow);
    EXPECT_FALSE(offer(c.bundle));
    if (c.offered) {
      ASSERT_EQ(alerts.shown().size(), 1u);
      EXPECT_EQ(alerts.shown().front(), move_to_applications::offerAlert());
    } else {
      EXPECT_TRUE(alerts.shown().empty());
    }
  }
}

TEST_F(MoveToApplicationsTest, TheOfferReadsAsWrittenWithMoveAsTheDefault) {
  const platform::Alert alert = move_to_applications::offerAlert();
  EXPECT_EQ(alert.message, "Move Hovra to your Applications folder?");
  EXPECT_EQ(alert.informativeText,
            "Hovra was opened from a place it can't stay, such as a read-only disk or a temporary folder. It needs "
            "to live in the Applications folder of your home to open when you log in and to keep itself up to date.");
  // The first button is the default one.
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Move to Applications", "Not Now"}));
  const platform::Alert failure = move_to_applications::failureAlert();
  EXPECT_EQ(failure.message, "Hovra couldn't move itself");
  EXPECT_EQ(failure.informativeText,
            "Copy Hovra.app into the Applications folder of your home, then open it from there.");
  EXPECT_TRUE(failure.buttons.empty());
}

TEST_F(MoveToApplicationsTest, NotNowChangesNothing) {
  installOldCopy();
  instances.add(HOVRA_BUNDLE_ID, {200, destination()});
  const auto before = treeSnapshot(folder.path());
  alerts.answerNext(kNotNow);

  EXPECT_FALSE(offer(bundle()));
  EXPECT_EQ(treeSnapshot(folder.path()), before);
  EXPECT_TRUE(instances.quitRequests().empty());
  EXPECT_TRUE(starter.starts().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(MoveToApplicationsTest, MovingEndsTheOldCopyAndStartsTheNewOne) {
  installOldCopy();
  const platform::RunningInstance old{200, destination()};
  instances.add(HOVRA_BUNDLE_ID, old);
  instances.add("com.example.other", {300, "/opt/Other.app"});
  instances.add(HOVRA_BUNDLE_ID, {100, bundle()});  // this process
  alerts.answerNext(kMove);

  EXPECT_TRUE(offer(bundle()));
  EXPECT_EQ(instances.quitRequests(), std::vector<platform::RunningInstance>{old});
  EXPECT_EQ(platform::testing::TestFolder::read(trash() / "files" / "Hovra.app" / "Contents" / "old"), "the old build");
  EXPECT_EQ(treeSnapshot(destination()), treeSnapshot(bundle()));
  const std::vector<platform::sim::SimProcessStarter::Start> started = {
      {destination() / "Contents" / "MacOS" / "hovra", {}}};
  EXPECT_EQ(starter.starts(), started);
  EXPECT_EQ(events, (std::vector<std::string>{"before opening, 0 started", "quit"}));
  EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(MoveToApplicationsTest, MakesTheApplicationsFolderWhenMissing) {
  alerts.answerNext(kMove);
  EXPECT_TRUE(offer(bundle()));
  EXPECT_EQ(treeSnapshot(destination()), treeSnapshot(bundle()));
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(MoveToApplicationsTest, ATrashThatRefusesLeavesTheOldCopyAndCopiesNothing) {
  installOldCopy();
  // Where the trash's folders should be there is a file.
  fs::create_directories(trash().parent_path());
  std::ofstream(trash()) << "not a folder";
  alerts.answerNext(kMove);
  // Nothing may land in the working folder instead.
  const fs::path work = folder.path() / "work";
  fs::create_directories(work);
  const fs::path wasWorking = fs::current_path();
  fs::current_path(work);

  EXPECT_FALSE(offer(bundle()));
  fs::current_path(wasWorking);
  EXPECT_TRUE(fs::is_empty(work));
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown().back(), move_to_applications::failureAlert());
  EXPECT_EQ(platform::testing::TestFolder::read(destination() / "Contents" / "old"), "the old build");
  EXPECT_FALSE(fs::exists(destination() / "Contents" / "Info.plist"));
  EXPECT_TRUE(starter.starts().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(MoveToApplicationsTest, ACopyThatFailsPartWayLeavesNoApplication) {
  installOldCopy();
  int entries = 0;
  copyCheck = [&](const fs::path&) -> std::expected<void, std::string> {
    if (++entries == 6) return std::unexpected("no space left on the device");
    return {};
  };
  alerts.answerNext(kMove);

  EXPECT_FALSE(offer(bundle()));
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown().back(), move_to_applications::failureAlert());
  // Nothing under the application's name, nor hidden beside it; what went to
  // the trash stays there.
  EXPECT_TRUE(fs::is_empty(destination().parent_path()));
  EXPECT_TRUE(fs::exists(trash() / "files" / "Hovra.app" / "Contents" / "old"));
  EXPECT_TRUE(starter.starts().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(MoveToApplicationsTest, ACopyThatCannotBeStartedStillEndsThisOne) {
  starter.failWith("no such file");
  alerts.answerNext(kMove);
  EXPECT_TRUE(offer(bundle()));
  EXPECT_EQ(events.back(), "quit");
  EXPECT_TRUE(fs::exists(destination() / "Contents" / "MacOS" / "hovra"));
}

TEST_F(MoveToApplicationsTest, TheCopyInApplicationsIsNeverMovedOntoItself) {
  writeSampleBundle(destination());
  alerts.answerNext(kMove);
  move_to_applications::Environment environment{
      .bundle = destination(),
      .home = home().string(),
      .alerts = alerts,
      .instances = instances,
      .starter = starter,
      // As on a read-only home folder.
      .isTransient = [](const fs::path&) { return true; },
      .moveToTrash = [](const fs::path&) { return true; },
      .copy = [](const fs::path& from, const fs::path& to) { return copyBundle(from, to); },
      .beforeOpening = {},
      .quitSoon = {},
  };
  EXPECT_FALSE(move_to_applications::offer(environment));
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_TRUE(fs::exists(destination() / "Contents" / "Info.plist"));
}

}  // namespace
