// The application model on the running desktop: the real parts, made once
// and kept for the life of the process.

#include <cstdlib>

#include "app/lookup/AccessibilityReader.h"
#include "app/AppBundle.h"
#include "app/AppModel.h"
#include "app/lookup/DesktopAccessibility.h"
#include "app/ApplicationTranslationService.h"
#include "app/lookup/MonitorParts.h"
#include "app/overlay/DesktopOverlay.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/PictureReader.h"
#include "app/pictures/ScreenCapture.h"
#include "app/update/Updater.h"
#include "platform/Clock.h"
#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11Pointer.h"
#include "platform/linux/XdgAutostartLoginItem.h"

AppModel& AppModel::shared() {
  // None of these is ever destroyed: the model that uses them lives to the
  // end of the process, and widgets must not outlive the Qt application at
  // exit.
  static AppModel* const instance = [] {
    using namespace platform::linux_qt;
    DesktopAccessibility& desktop = DesktopAccessibility::shared();
    QtScreens* screens = &desktop.screens;
    const auto layout = [screens] { return screens->x11Displays(); };
    platform::Pointer* pointer = makeSessionPointer(layout).release();
    auto* applications = new X11ActiveApplications;
    AccessibilityReader* reader = &desktop.reader;
    auto* overlay = new DesktopOverlay;
    auto* trust = new DBusAccessibilityTrust;
    auto* loginItem = new XdgAutostartLoginItem(HOVRA_BUNDLE_ID, AppBundle::executablePath());
    // Before the model reads whether it opens at login.
    loginItem->followMove();
    platform::TranslationService* service = makeApplicationTranslationService().release();
    auto* repair = new PermissionRepair(
        PermissionRepair::standardSystem(*trust, ScreenCapture::applicationSystem().permission));
    const char* home = std::getenv("HOME");
    return new AppModel(Parts{
        .preferences = Preferences::shared(),
        .translationService = *service,
        .updater = Updater::shared(),
        .hotKeys = HotKeyCenter::shared(),
        .trust = *trust,
        .loginItem = *loginItem,
        .permissionRepair = *repair,
        .overlay = *new MonitorOverlay(overlay->controller()),
        .pictures = *new MonitorPictures(PictureModelLibrary::shared(), PictureReader::shared()),
        .reader = *new MonitorReader(*reader),
        .pointer = *pointer,
        .applications = *applications,
        .clock = platform::SystemClock::shared(),
        .scheduler = QtScheduler::shared(),
        .mainThread = QtMainThread::shared(),
        .defaults = Preferences::standardDefaults(),
        .refreshPictureModels = [] { PictureModelLibrary::shared().refresh(); },
        .releasePictureEngine = [] { PictureReader::shared().releaseEngine(); },
        .bundlePath = AppBundle::bundleDir(),
        .home = home ? std::optional<std::string>(home) : std::nullopt,
    });
  }();
  return *instance;
}
