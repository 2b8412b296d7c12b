#pragma once

// The application's parts on this desktop, made in one place in the order
// they stand on each other, each handed its collaborators by reference. The
// launch makes one and keeps it to the end of the process; the self-test
// commands take what they need from it.

#include <memory>

#include "app/AppModel.h"
#include "app/HotKeyCenter.h"
#include "app/PermissionRepair.h"
#include "app/Preferences.h"
#include "app/lookup/DesktopAccessibility.h"
#include "app/lookup/MonitorParts.h"
#include "app/overlay/DesktopOverlay.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/PictureReader.h"
#include "app/pictures/ScreenCapture.h"
#include "app/update/Updater.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/GlobalHotKeys.h"
#include "platform/Pointer.h"
#include "platform/ProcessStarter.h"
#include "platform/TranslationService.h"
#include "platform/linux/BootTimeScheduler.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "platform/linux/qt/QtLinkOpener.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScheduler.h"
#include "platform/linux/qt/QtScreens.h"
#include "platform/linux/x11/LinuxScreenCapturePermission.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/linux/x11/X11ScreenCaptureService.h"

class AppParts {
 public:
  // On the main thread, once the Qt application exists. Keep it to the end
  // of the process: its parts run worker threads (the accessibility loop,
  // picture reading, translation requests) that may be in the middle of a
  // call when the event loop ends.
  AppParts();
  ~AppParts();
  AppParts(const AppParts&) = delete;
  AppParts& operator=(const AppParts&) = delete;

  // Time and the main thread's queue and timers.
  platform::SystemClock clock;
  platform::linux_qt::QtMainThread mainThread;
  platform::linux_qt::QtScheduler scheduler;
  // Timers that count time spent suspended too: an engine idle before a
  // night's suspend is released on waking.
  platform::linux_qt::BootTimeScheduler bootTimeScheduler;
  platform::linux_qt::QtLinkOpener links;
  platform::PosixProcessStarter processes;

  // The user's settings, in the application's one defaults domain.
  platform::DefaultsStore& defaults;
  Preferences preferences;

  // Pictures of the screen: Qt's screens, the X11 capture service and the
  // permission, which is always granted here.
  platform::linux_qt::QtScreens captureScreens;
  platform::linux_qt::X11ScreenCaptureService captureService;
  platform::linux_qt::LinuxScreenCapturePermission capturePermission;
  const ScreenCapture::System screenCapture;

  // The connection to the desktop's accessibility and the reader over it.
  DesktopAccessibility desktop;
  const std::unique_ptr<platform::Pointer> pointer;
  platform::linux_qt::X11ActiveApplications applications;
  DesktopOverlay overlay;
  platform::linux_qt::DBusAccessibilityTrust trust;
  // Follows a move of the application before the model reads it.
  const std::unique_ptr<platform::linux_qt::XdgAutostartLoginItem> loginItem;
  const std::unique_ptr<platform::TranslationService> translationService;
  const PermissionRepair permissionRepair;

  PictureReader pictureReader;
  const std::unique_ptr<PictureModelLibrary> pictureModels;
  Updater updater;
  const std::unique_ptr<platform::GlobalHotKeys> globalHotKeys;
  HotKeyCenter hotKeys;

  // What the pointer monitor sees of the overlay, the pictures and the reader.
  MonitorOverlay monitorOverlay;
  MonitorPictures monitorPictures;
  MonitorReader monitorReader;

  AppModel model;
};
