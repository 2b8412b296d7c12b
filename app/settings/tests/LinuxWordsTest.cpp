// Every text the settings window, the setup guide, the plate's notices, the
// menu and the alerts show, walked for words that are false on a Linux
// desktop: a Mac, macOS, Apple, the menu bar, System Settings, or the Mac's
// modifier glyphs.

#include <gtest/gtest.h>

#include <QDialog>

#include <string>
#include <vector>

#include "app/lookup/HoverMonitor.h"
#include "app/MenuContent.h"
#include "app/SystemRequirement.h"
#include "app/settings/AboutPane.h"
#include "app/settings/PicturesPane.h"
#include "app/settings/SettingsView.h"
#include "app/settings/SetupView.h"
#include "app/settings/tests/PaneTestSupport.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/settings/tests/SetupRig.h"
#include "app/ui/tests/LinuxWords.h"
#include "app/update/MoveToApplications.h"
#include "app/update/core/UpdateError.h"
#include "ocr/OCRModelCatalog.h"
#include "platform/KeyModifiers.h"
#include "platform/sim/SimModalAlerts.h"

namespace {

using linux_words::falseWords;
using linux_words::textsOf;
using settings_testing::SettingsRig;
using setup_testing::LanguagePack;
namespace modifiers = platform::modifiers;

// A shortcut as an older build stored it, glyphs and all: it must show in
// Linux names wherever it appears.
const HotKeyCombo kOldStoredShortcut{0x04, modifiers::control | modifiers::option, "\u2303\u2325H"};

QStringList plain(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

// The other tests pass when nothing is found, so a pattern that matched nothing would make them
// worthless. This one proves that it does match.
TEST(LinuxWords, ThePatternFindsWhatItLooksFor) {
  const QStringList old = {"nothing leaves this Mac.", "macOS asks you", "Apple's translation",
                           "Open Hovra's menu bar icon", "in System Settings", "\u2303\u2325H", "Hold \u2318"};
  // Seven texts have to give seven findings, although the shortcut among them holds two glyphs: a
  // text counts once, however much is wrong with it.
  EXPECT_EQ(falseWords(old, "old").size(), static_cast<std::size_t>(old.size()));
  // Near misses that must not be reported: "MacOS" as a folder in a path, and a longer word that
  // merely begins with "Mac".
  EXPECT_TRUE(falseWords({"Contents/MacOS/hovra is a path", "Ctrl+Alt+H", "this computer", "Macedonian"}, "new")
                  .empty());
}

// The scenes are picked combinations, not every possible one. Between them they cover each pack
// state, both trigger modes used here, and the shortcut and the capture permission both ways.
TEST(LinuxWords, EverySettingsPaneInEveryStatus) {
  struct Scene {
    const char* name;
    bool trusted;
    LanguagePack pack;
    Preferences::TriggerMode mode;
    bool shortcutTaken;
    bool captureGranted;
  };
  const std::vector<Scene> scenes = {
      {"first launch", false, LanguagePack::downloadable, Preferences::TriggerMode::hover, false, false},
      {"ready, holding keys", true, LanguagePack::installed, Preferences::TriggerMode::holdKey, true, true},
      {"not offered", true, LanguagePack::impossible, Preferences::TriggerMode::holdKey, false, true},
  };
  // Findings are gathered over all scenes and panes and compared once at the end, so one run lists
  // every false word instead of stopping at the first.
  std::vector<std::string> found;
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    SettingsRig setup;
    setup.rig.trust.setTrusted(scene.trusted);
    setup.rig.service.setPack("en", scene.pack);
    setup.rig.preferences.setTriggerMode(scene.mode);
    // All five modifiers are held at once, so that each one's name has to appear in its Linux form
    // wherever the pane spells out the keys.
    setup.rig.preferences.setHoldModifiers(modifiers::function | modifiers::control | modifiers::option |
                                           modifiers::shift | modifiers::command);
    setup.rig.preferences.setHotKey(kOldStoredShortcut);
    // The shortcut is taken before the model starts, because the model finds the clash when it
    // registers the shortcut. The check after the start confirms that the scene really is in that
    // state.
    if (scene.shortcutTaken) setup.rig.keys.takeByOtherApplication(kOldStoredShortcut.hotKey());
    // The models come from the application's own catalogue rather than made-up ones, so their
    // texts are walked too.
    const auto catalog = ocr::OCRModelCatalog::models();
    pane_testing::LibraryRig library(std::vector<ocr::OCRModel>(catalog.begin(), catalog.end()));
    library.capture.setGranted(scene.captureGranted);
    AppModel& model = setup.rig.started();
    EXPECT_EQ(model.shortcutUnavailable(), scene.shortcutTaken);
    PictureModelLibrary& models = library.open();
    for (const SettingsView::Pane pane : SettingsView::allPanes()) {
      const std::string where = std::string(scene.name) + ", " + std::string(SettingsView::rawValue(pane));
      // The last argument builds the pictures pane over the library rig. It captures the library
      // and its models by reference, so both have to outlive the view; they do, being declared
      // before it.
      SettingsView view(model, model.preferences(), pane, [&] {
        return std::make_unique<PicturesPane>(library.preferences, models, library.capture);
      });
      ASSERT_NE(view.paneWidget(), nullptr) << where;
      const QStringList texts = textsOf(view);
      // A pane that yielded no texts would hold no false words either and would pass unseen.
      EXPECT_FALSE(texts.isEmpty()) << where;
      const auto more = falseWords(texts, where);
      found.insert(found.end(), more.begin(), more.end());
      // The acknowledgements are in a sheet that has to be opened first, so its texts are walked
      // separately.
      if (auto* about = qobject_cast<AboutPane*>(view.paneWidget())) {
        about->showAcknowledgements();
        ASSERT_NE(about->acknowledgementsSheet(), nullptr);
        const auto sheet = falseWords(textsOf(*about->acknowledgementsSheet()), where + ", acknowledgements");
        found.insert(found.end(), sheet.begin(), sheet.end());
      }
      if (pane == SettingsView::Pane::trigger) {
        // The stored glyphs never show; the names the desktop uses do.
        EXPECT_TRUE(texts.contains(QStringLiteral("Ctrl+Alt+H"))) << where;
      }
    }
  }
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // findings themselves.
  EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(LinuxWords, TheSetupGuideInEveryState) {
  struct Scene {
    const char* name;
    bool trusted;
    LanguagePack pack;
    Preferences::TriggerMode mode;
    bool hasTray;
  };
  const std::vector<Scene> scenes = {
      {"first launch, no tray", false, LanguagePack::downloadable, Preferences::TriggerMode::hover, false},
      {"ready, with a tray", true, LanguagePack::installed, Preferences::TriggerMode::holdKey, true},
      {"not offered", true, LanguagePack::impossible, Preferences::TriggerMode::holdKey, true},
  };
  std::vector<std::string> found;
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    setup_testing::SetupRig rig;
    rig.trust.setTrusted(scene.trusted);
    rig.englishPack(scene.pack);
    rig.preferences.setTriggerMode(scene.mode);
    rig.preferences.setHoldModifiers(modifiers::control | modifiers::command);
    AppModel& model = rig.madeWithStatus();
    SetupView view(model, model.preferences(), *rig.library);
    // The tray check is replaced after the view was built and before its texts are read, so the
    // footer note has to follow the new answer; the last check in the loop confirms that it does.
    view.setTrayCheck([&] { return scene.hasTray; });
    const QStringList texts = textsOf(view);
    const auto more = falseWords(texts, scene.name);
    found.insert(found.end(), more.begin(), more.end());
    EXPECT_EQ(view.footerNote()->text(), SetupView::whereHovraLives(scene.hasTray));
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

// Texts that belong to no pane are collected into one list from the functions and constants that
// supply them, without building any window, and are searched together at the end.
TEST(LinuxWords, NoticesMenuAndAlerts) {
  QStringList texts;
  texts << HoverMonitor::permissionNotice << HoverMonitor::noTextNotice << HoverMonitor::picturesHintNotice
        << HoverMonitor::notDownloadedNotice << HoverMonitor::unsupportedNotice << HoverMonitor::failedNotice;
  for (const auto& error :
       {platform::TranslationError::notInstalled(), platform::TranslationError::unsupportedSourceLanguage(),
        platform::TranslationError::unsupportedLanguagePairing(),
        platform::TranslationError::noServer("http://127.0.0.1:5000/"),
        platform::TranslationError::noAnswer("http://127.0.0.1:5000/")}) {
    texts << QString::fromStdString(error.message());
  }

  // The menu in each of its states.
  for (const std::optional<TranslatorStatus> status :
       {std::optional<TranslatorStatus>{}, std::optional(TranslatorStatus::ready),
        std::optional(TranslatorStatus::needsDownload), std::optional(TranslatorStatus::unsupported)}) {
    // Four translator states, the empty one included, times two permission states give eight
    // menus.
    for (const bool granted : {false, true}) {
      MenuContent::Facts facts;
      facts.currentVersion = {26, 4, 1};
      facts.triggerMode = Preferences::TriggerMode::holdKey;
      // All modifiers and a shortcut stored with glyphs are used together, so the menu has to
      // spell both out in the desktop's names.
      facts.holdModifiers = modifiers::all;
      facts.hotKey = kOldStoredShortcut;
      facts.accessibilityGranted = granted;
      facts.translatorStatus = status;
      facts.pointerUnavailable = platform::PointerError::waylandSession;
      for (const MenuEntry& entry : MenuContent::entries(facts)) texts << QString::fromStdString(entry.title);
    }
  }

  // The alerts: the system gate and the move offer.
  platform::sim::SimModalAlerts alerts;
  // The answer is queued before the check runs, because the simulated alert is answered as soon as
  // it is shown.
  alerts.answerNext(1);
  // Both callbacks are empty, so the answer to the alert sets nothing in motion during the test.
  const SystemRequirement::Gate gate{alerts, [] {}, [] {}};
  // The pretended 26.4.1 is lower than the 27.2.0 passed as the requirement, and that is what
  // makes the gate show its alert.
  const std::vector<std::string> older{"hovra", "--pretend-macos", "26.4.1"};
  SystemRequirement::checkAtLaunch(older, gate, {27, 2, 0});
  std::vector<platform::Alert> shown = alerts.shown();
  shown.push_back(move_to_applications::offerAlert());
  shown.push_back(move_to_applications::failureAlert());
  // One alert from the gate and the two added by hand. Any other number would mean that the gate
  // stayed silent or asked more than once, and its words would not be covered as intended.
  ASSERT_EQ(shown.size(), 3u);
  for (const platform::Alert& alert : shown) {
    texts << QString::fromStdString(alert.message) << QString::fromStdString(alert.informativeText)
          << plain(alert.buttons);
  }

  // What a failed install says.
  for (const UpdateError error : {UpdateError::feed, UpdateError::download, UpdateError::damaged,
                                  UpdateError::notGenuine, UpdateError::replace, UpdateError::tool}) {
    texts << QString::fromStdString(failureMessage(UpdateFailure(error), "help@example.org"));
  }

  EXPECT_EQ(falseWords(texts, "notices, menu, alerts"), std::vector<std::string>{});
}

}  // namespace
