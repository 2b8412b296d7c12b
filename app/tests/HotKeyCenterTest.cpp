/*
 * Drives the shortcut centre against a simulated desktop and a main thread that runs only when
 * told to. A combination goes through the centre to the desktop, and a press comes back as a
 * queued task that calls the action. The tests pin the order the centre keeps: the old shortcut is
 * given back before the new one is asked for, and suspensions are counted. They also check that
 * the result and the last refusal tell whether the wanted shortcut is in force.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/HotKeyCenter.h"
#include "platform/KeyModifiers.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimGlobalHotKeys.h"

using platform::HotKey;
using platform::HotKeyError;
namespace modifiers = platform::modifiers;

namespace {

const HotKeyCombo kControlOptionT{0x11, modifiers::control | modifiers::option, "⌃⌥T"};
const HotKeyCombo kCommandF5{96, modifiers::command, "⌘F5"};

// The desktop and the main thread are declared before the centre, so they outlive it. The centre
// is held by pointer so a test can destroy it early.
struct HotKeyCenterTest : ::testing::Test {
  platform::sim::SimGlobalHotKeys desktop;
  platform::sim::ManualExecutor mainThread;
  std::unique_ptr<HotKeyCenter> center = std::make_unique<HotKeyCenter>(desktop, mainThread);
  int presses = 0;

  void SetUp() override { center->onPress = [this] { ++presses; }; }
};

}  // namespace

TEST_F(HotKeyCenterTest, RegisteringReplacesTheShortcutAndNoneClearsIt) {
  EXPECT_TRUE(center->registerCombo(std::nullopt));  // nothing asked, nothing held
  EXPECT_TRUE(center->registerCombo(kControlOptionT));
  EXPECT_TRUE(center->registerCombo(kCommandF5));
  EXPECT_EQ(desktop.registered(), std::vector<HotKey>{kCommandF5.hotKey()});
  EXPECT_TRUE(center->hasRegisteredShortcut());

  // The same shortcut again is given back first, so the desktop accepts it.
  EXPECT_TRUE(center->registerCombo(kCommandF5));
  // One entry, not two: the repeated request replaced the registration.
  EXPECT_EQ(desktop.registered(), std::vector<HotKey>{kCommandF5.hotKey()});

  EXPECT_TRUE(center->registerCombo(std::nullopt));
  EXPECT_TRUE(desktop.registered().empty());
  EXPECT_FALSE(center->hasRegisteredShortcut());
}

TEST_F(HotKeyCenterTest, ARefusedShortcutLeavesNoneRegistered) {
  ASSERT_TRUE(center->registerCombo(kCommandF5));
  desktop.takeByOtherApplication(kControlOptionT.hotKey());
  EXPECT_FALSE(center->registerCombo(kControlOptionT));
  EXPECT_EQ(center->lastRefusal(), HotKeyError::taken);
  // The old shortcut went first and stays gone.
  EXPECT_TRUE(desktop.registered().empty());
  EXPECT_FALSE(desktop.press(kCommandF5.hotKey()));

  desktop.releaseByOtherApplication(kControlOptionT.hotKey());
  EXPECT_TRUE(center->registerCombo(kControlOptionT));
  // A successful registration clears the earlier refusal.
  EXPECT_EQ(center->lastRefusal(), std::nullopt);

  // A desktop that offers no hot keys is told apart from a combination another application holds.
  desktop.setAvailable(false);
  EXPECT_FALSE(center->registerCombo(kCommandF5));
  EXPECT_EQ(center->lastRefusal(), HotKeyError::unavailable);
}

TEST_F(HotKeyCenterTest, PressesRunOnTheMainThreadAfterTheReportReturns) {
  ASSERT_TRUE(center->registerCombo(kControlOptionT));
  ASSERT_TRUE(desktop.press(kControlOptionT.hotKey()));
  ASSERT_TRUE(desktop.press(kControlOptionT.hotKey()));
  EXPECT_EQ(presses, 0);  // nothing ran inside the desktop's report
  // One task for each press: two quick presses are not merged into one.
  EXPECT_EQ(mainThread.runPending(), 2u);
  EXPECT_EQ(presses, 2);

  // Without an action a press does nothing.
  center->onPress = nullptr;
  ASSERT_TRUE(desktop.press(kControlOptionT.hotKey()));
  // The number of tasks run is left unchecked, as only the missing effect matters here.
  mainThread.runPending();
  EXPECT_EQ(presses, 2);
}

TEST_F(HotKeyCenterTest, APressQueuedWhenTheCentreGoesIsDropped) {
  ASSERT_TRUE(center->registerCombo(kControlOptionT));
  ASSERT_TRUE(desktop.press(kControlOptionT.hotKey()));
  // The press is already queued at this point, so the task must notice that its centre is gone
  // instead of calling into it.
  center.reset();
  mainThread.runPending();
  EXPECT_EQ(presses, 0);
  // The shortcut was given back with the centre.
  EXPECT_TRUE(desktop.registered().empty());
}

TEST_F(HotKeyCenterTest, ASuspensionGivesTheShortcutBackAndResumingAsksForTheLastOneWanted) {
  ASSERT_TRUE(center->registerCombo(kControlOptionT));
  center->suspend();
  EXPECT_TRUE(center->isSuspended());
  EXPECT_TRUE(desktop.registered().empty());
  EXPECT_FALSE(desktop.press(kControlOptionT.hotKey()));

  // Asked for meanwhile: remembered, not registered.
  EXPECT_TRUE(center->registerCombo(kCommandF5));
  EXPECT_TRUE(desktop.registered().empty());

  // Nested suspensions: only the last resume asks the desktop.
  center->suspend();
  // Two suspensions are open here. This resume leaves one, so it returns true without asking; the
  // next leaves none and registers Command F5, the last one wanted.
  EXPECT_TRUE(center->resume());
  EXPECT_TRUE(desktop.registered().empty());
  EXPECT_TRUE(center->resume());
  EXPECT_FALSE(center->isSuspended());
  EXPECT_EQ(desktop.registered(), std::vector<HotKey>{kCommandF5.hotKey()});
  EXPECT_TRUE(desktop.press(kCommandF5.hotKey()));

  // A resume without a suspension changes nothing.
  EXPECT_TRUE(center->resume());
  EXPECT_EQ(desktop.registered(), std::vector<HotKey>{kCommandF5.hotKey()});
}

TEST_F(HotKeyCenterTest, ResumingReportsACombinationTakenMeanwhile) {
  ASSERT_TRUE(center->registerCombo(kControlOptionT));
  center->suspend();
  desktop.takeByOtherApplication(kControlOptionT.hotKey());
  EXPECT_FALSE(center->resume());
  EXPECT_EQ(center->lastRefusal(), HotKeyError::taken);
  EXPECT_FALSE(center->hasRegisteredShortcut());
  // With no suspension open, a resume only reports whether the wanted shortcut is in force. It was
  // refused, so the answer stays false.
  EXPECT_FALSE(center->resume());  // still not in force

  // Cleared while suspended: nothing is asked for at the resume.
  center->suspend();
  EXPECT_TRUE(center->registerCombo(std::nullopt));
  // True, unlike after the refusal above: no shortcut is wanted any more, so none is missing.
  EXPECT_TRUE(center->resume());
  EXPECT_TRUE(desktop.registered().empty());
}
