// The application model on a real X server, in this process: the X11
// pointer and hot keys, the real overlay and windows; the text comes from a
// simulated accessibility desktop and the translations from the simulated
// service.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>

#include "app/lookup/AccessibilityReader.h"
#include "app/AppModel.h"
#include "app/MenuBar.h"
#include "app/lookup/MonitorParts.h"
#include "app/overlay/DesktopOverlay.h"
#include "app/overlay/OverlayModel.h"
#include "app/lookup/tests/HoverMonitorHarness.h"
#include "app/tests/AppModelRig.h"
#include "app/tests/PermissionRepairMachine.h"
#include "app/update/Updater.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/Clock.h"
#include "platform/KeyModifiers.h"
#include "platform/SerialWorker.h"
#include "platform/linux/qt/QtClipboard.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/testing/X11Keyboard.h"
#include "app/tests/ScreenShot.h"
#include "platform/linux/testing/X11Mouse.h"
#include "platform/linux/tests/x11/PrivateSessionBus.h"
#include "platform/linux/tests/x11/QtEventLoop.h"
#include "platform/linux/tests/x11/QtOnXvfb.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLinkOpener.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimTranslationService.h"

namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::linux_qt::QtMainThread;
using qt_testing::processEventsFor;
using qt_testing::processEventsUntil;
using Content = OverlayController::Content;
namespace modifiers = platform::modifiers;

constexpr int screenWidth = 800;
constexpr int screenHeight = 600;
// The text to look up and the answer the simulated service is given for it. The plate, the last
// translation and the clipboard are each compared with the English below.
const std::string hebrew = "האוטובוס יוצא בעשר";
const std::string english = "The bus leaves at ten";

void saveScreen(const xvfb_testing::X11Mouse& mouse, const std::string& name) {
  screen_testing::saveScreen(mouse, screenWidth, screenHeight, name);
}

// Copies the content out of the model, so a polled condition can keep and compare it after the
// plate has changed or closed. Gives nullopt while no plate is up.
std::optional<Content> plateContent(const DesktopOverlay& overlay) {
  const auto& plate = overlay.controller().model().plate();
  return plate ? std::optional(plate->content) : std::nullopt;
}

TEST(AppModelOnX11, PointerShortcutAndMenuReachTheRealDesktop) {
  // Qt allows one QApplication in a process, so it is taken from a shared holder rather than built
  // here.
  auto& q = xvfb_testing::QtOnXvfb<QApplication>::shared(screenWidth, screenHeight);
  if (!q.problem.empty()) GTEST_SKIP() << q.problem;
  ASSERT_TRUE(q.server->running()) << q.server->error();
  const std::string display = q.server->display();
  Theme::registerFonts(HOVRA_FONTS_DIR);
  // The settings portal is asked on a bus of our own, where none answers.
  bus_testing::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << bus.error();
  // Set before the objects below are built, because a D-Bus client looks up this address when it
  // connects to the session bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));

  // Another application's window with Hebrew in it, as the simulated
  // accessibility desktop describes it (top-left points are root pixels here).
  xvfb_testing::XClient other(display);
  ASSERT_TRUE(other.connected());
  // The frame and the number 4242 are repeated for the simulated application and its window below.
  // The three describe one window, so change them together.
  other.window(160, 170, 400, 90, 0xF4F1E7, 4242);
  platform::sim::SimAccessibility desktop;
  // Spans x 200 to 500 and y 200 to 230, inside the window's 160 to 560 and 170 to 260. The
  // pointer later rests at (350, 215), its exact centre.
  const Rect textFrame{200, 200, 300, 30};
  auto application = desktop.addApplication(4242, "textapp");
  auto window = desktop.addChild(application, platform::Role::frame);
  window->frame({160, 170, 400, 90});
  desktop.addChild(window, platform::Role::label)->value(hebrew).frame(textFrame);
  desktop.addWindow({4242, 9001, Rect{160, 170, 400, 90}}, window);

  platform::linux_qt::QtScreens screens;
  // Asks the screens at each call instead of keeping one answer. It holds a reference, so the
  // screens are declared before the pointer and outlive it.
  const auto layout = [&screens] { return screens.x11Displays(); };
  platform::linux_qt::X11Pointer pointer(layout, display);
  ASSERT_TRUE(pointer.connected());
  platform::linux_qt::X11GlobalHotKeys keys(display);
  ASSERT_TRUE(keys.connected());
  const platform::SystemClock clock;
  platform::linux_qt::QtScheduler scheduler;
  QtMainThread mainThread;
  platform::sim::SimLinkOpener links;
  HotKeyCenter hotKeys(keys, mainThread);
  platform::linux_qt::X11ActiveApplications applications(display);
  platform::SerialWorker worker("accessibility");
  // The last part takes a duration and returns at once, so no time passes in that call.
  AccessibilityReader reader({desktop, screens, worker, mainThread, QtMainThread::isCurrent,
                              [](platform::Duration) {}});
  DesktopOverlay overlay(scheduler, clock);
  MonitorReader monitorReader(reader);
  MonitorOverlay monitorOverlay(overlay.controller());
  hover_testing::StandInPictures pictures;

  platform::MemoryDefaultsStore defaults;
  Preferences preferences(defaults, hover_testing::englishOnly());
  // With setup marked as done before the start, the model opens no setup window, which is checked
  // after the start.
  preferences.setHasCompletedSetup(true);
  preferences.setTargetLanguage(TargetLanguage::english);
  // Must stay the combination typed further down: key code 0x11 is T, and option is the Alt key on
  // this desktop.
  const HotKeyCombo shortcut = HotKeyCombo::make(0x11, modifiers::control | modifiers::option);
  preferences.setHotKey(shortcut);
  platform::sim::SimTranslationService service;
  // The pack, the translation and the target language all have to name English, or the Hebrew
  // would get no translation.
  service.setPack("en", platform::sim::LanguagePack::installed);
  service.addTranslation("en", hebrew, english);
  // Completions of update fetches are parked here and not called, so no feed answer arrives while
  // the test runs.
  std::deque<Updater::FetchDone> fetches;
  Updater updater(Updater::Environment{
      .preferences = preferences,
      .defaults = defaults,
      .clock = clock,
      .scheduler = scheduler,
      .mainThread = mainThread,
      .feed = {},
      .feedHost = "",
      .running = {10, "1.3"},
      .fetch = [&](Updater::FetchDone done) { fetches.push_back(std::move(done)); },
  });
  platform::sim::SimAccessibilityTrust trust;
  trust.setTrusted(true);
  platform::sim::SimLoginItem loginItem;
  permission_testing::Machine machine;
  const PermissionRepair repair = machine.repair();

  // Held by pointer so the test can destroy it by hand at the end, while the parts it was given
  // still exist.
  auto model = std::make_unique<AppModel>(AppModel::Parts{
      .preferences = preferences,
      .translationService = service,
      .updater = updater,
      .hotKeys = hotKeys,
      .trust = trust,
      .loginItem = loginItem,
      .permissionRepair = repair,
      .overlay = monitorOverlay,
      .pictures = pictures,
      .reader = monitorReader,
      .pointer = pointer,
      .applications = applications,
      .clock = clock,
      .scheduler = scheduler,
      .mainThread = mainThread,
      .links = links,
      .defaults = defaults,
      .refreshPictureModels = [] {},
      .releasePictureEngine = [] {},
      .bundlePath = "/opt/Hovra.app",
      .home = "/home/dana",
      .views = model_testing::standInViews(),
  });
  xvfb_testing::X11Mouse mouse(display);
  ASSERT_TRUE(mouse.connected());
  // Parked clear of the other window, which ends at x 560 and y 260, so no text is under the
  // pointer when the model starts.
  mouse.moveTo(700, 560);
  model->start();
  processEventsFor(300);
  // The real server accepted the shortcut. Without this the keystroke typed later could not
  // arrive.
  EXPECT_FALSE(model->shortcutUnavailable());
  EXPECT_EQ(model->setupWindow(), nullptr);

  // Rest on the Hebrew: its plate comes once the pointer has rested 0.6 s.
  mouse.moveTo(350, 215);
  QElapsedTimer rest;
  rest.start();
  // Compares the whole content, so a plate of another kind or with other text does not end the
  // wait.
  ASSERT_TRUE(processEventsUntil([&] { return plateContent(overlay) == Content::translation(english, {}); }, 20000))
      << "no translation plate came";
  // The timer starts only after the pointer has moved, so it may read slightly less than the full
  // rest. The bound leaves 50 ms for that.
  EXPECT_GE(rest.elapsed(), 550);
  EXPECT_EQ(model->lastTranslation(), english);
  // The ring is 10 wider than the text it surrounds: 310 for this frame of 300.
  EXPECT_EQ(overlay.controller().model().ring()->frame.width, textFrame.width + 10);
  processEventsFor(500);
  saveScreen(mouse, "app-x11-rest-plate");

  // Away from the text, the shortcut typed: a pinned look-up that finds
  // nothing says so.
  mouse.moveTo(700, 80);
  // The translation plate has to be gone first, so the plate awaited next can only come from the
  // shortcut.
  ASSERT_TRUE(processEventsUntil([&] { return !plateContent(overlay); }, 10000));
  xvfb_testing::X11Keyboard keyboard(display);
  ASSERT_TRUE(keyboard.connected());
  // Real key events through the X server: the hot keys report the press, the centre hands it to
  // the main thread, and the model looks up what is under the pointer.
  keyboard.type(XK_t, {XK_Control_L, XK_Alt_L});
  // Checks that a plate is up before reading its kind, since there is none until the look-up has
  // ended.
  ASSERT_TRUE(processEventsUntil(
      [&] { return plateContent(overlay) && plateContent(overlay)->kind == Content::Kind::notice; }, 10000))
      << "no notice came";
  // Nothing to read there, and no picture model to try instead.
  EXPECT_EQ(plateContent(overlay)->text, HoverMonitor::picturesHintNotice);
  processEventsFor(300);
  saveScreen(mouse, "app-x11-shortcut-notice");

  // The menu's copy command.
  platform::linux_qt::QtClipboard clipboard;
  MenuBar bar(*model, {27, 2, 0}, clipboard, [] {});
  // Emptied first, so the text found afterwards must come from the command. The look-up that found
  // nothing has not replaced the last translation, so the English is still what gets copied.
  QApplication::clipboard()->clear();
  bar.perform(MenuEntry::Action::copyLastTranslation);
  EXPECT_TRUE(processEventsUntil([] { return QApplication::clipboard()->text().toStdString() == english; }));

  // A window the user works in keeps the focus while the update window comes
  // up without activating; the settings window takes it.
  const xcb_window_t working = mouse.listeningWindow(20, 300, 200, 150, 0x808080);
  // The focus must have arrived before the update window opens, or the later comparison would
  // prove nothing.
  ASSERT_TRUE(processEventsUntil([&] { return mouse.inputFocus() == working; }));
  model->openUpdate(false);
  ASSERT_TRUE(processEventsUntil([&] { return model->updateWindow()->isVisible(); }));
  // A window may take the focus some time after it becomes visible, so events run a little longer
  // before the focus is compared.
  processEventsFor(300);
  EXPECT_EQ(mouse.inputFocus(), working);
  model->openSettings();
  EXPECT_TRUE(processEventsUntil([&] { return mouse.inputFocus() != working; }));
  processEventsFor(300);
  saveScreen(mouse, "app-x11-windows");

  // Goes first, while the overlay, the reader and the other parts it refers to are still alive.
  model.reset();
  // The reader's worker is idle before the desktop it reads goes.
  std::promise<void> idle;
  // The worker runs its jobs in order, so once this one runs, those posted earlier have finished.
  // The wait also keeps the promise alive until the job has used it.
  worker.post([&] { idle.set_value(); });
  idle.get_future().wait();
}

}  // namespace
