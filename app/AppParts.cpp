#include "app/AppParts.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "app/AppBundle.h"
#include "app/ApplicationTranslationService.h"
#include "platform/Process.h"
#include "platform/linux/x11/X11GlobalHotKeys.h"
#include "platform/linux/x11/X11Pointer.h"

namespace {

std::optional<std::string> homeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

std::unique_ptr<platform::linux_qt::XdgAutostartLoginItem> movedLoginItem() {
  auto item = std::make_unique<platform::linux_qt::XdgAutostartLoginItem>(HOVRA_BUNDLE_ID, AppBundle::executablePath());
  // An entry written before a move starts the program where it was.
  item->followMove();
  return item;
}

}  // namespace

AppParts::AppParts()
    : defaults(Preferences::standardDefaults()),
      preferences(defaults, TargetLanguage::systemPreferredLanguages()),
      captureService([this] { return captureScreens.x11Displays(); }),
      screenCapture{capturePermission, captureScreens, captureService, platform::currentProcessID()},
      desktop(mainThread),
      pointer(platform::linux_qt::makeSessionPointer([this] { return desktop.screens.x11Displays(); })),
      overlay(scheduler, clock),
      loginItem(movedLoginItem()),
      translationService(makeApplicationTranslationService()),
      permissionRepair(PermissionRepair::standardSystem(trust, capturePermission)),
      pictureReader(screenCapture, mainThread, bootTimeScheduler),
      pictureModels(PictureModelLibrary::forApplication(preferences, capturePermission, pictureReader, mainThread)),
      updater(Updater::applicationEnvironment(preferences, defaults, clock, scheduler, mainThread, processes)),
      globalHotKeys(platform::linux_qt::makeSessionGlobalHotKeys()),
      hotKeys(*globalHotKeys, mainThread),
      monitorOverlay(overlay.controller()),
      monitorPictures(*pictureModels, pictureReader),
      monitorReader(desktop.reader),
      model(AppModel::Parts{
          .preferences = preferences,
          .translationService = *translationService,
          .updater = updater,
          .hotKeys = hotKeys,
          .trust = trust,
          .loginItem = *loginItem,
          .permissionRepair = permissionRepair,
          .overlay = monitorOverlay,
          .pictures = monitorPictures,
          .reader = monitorReader,
          .pointer = *pointer,
          .applications = applications,
          .clock = clock,
          .scheduler = scheduler,
          .mainThread = mainThread,
          .links = links,
          .defaults = defaults,
          .refreshPictureModels = [this] { pictureModels->refresh(); },
          .releasePictureEngine = [this] { pictureReader.releaseEngine(); },
          .bundlePath = AppBundle::bundleDir(),
          .home = homeFolder(),
          .views = AppModel::standardViews(*pictureModels, capturePermission),
      }) {
  updater.stopAtApplicationQuit();
}

AppParts::~AppParts() = default;
