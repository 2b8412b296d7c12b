/*
 * Exercises the application model on simulated services and virtual time: what it opens at start,
 * how it follows preference changes, what its periodic poll asks, and how its windows and login
 * item behave. A test builds its own rig, changes preferences or services before the model is
 * made, then acts and lets posted work run before it checks anything. Preference changes and key
 * presses reach their effects through the main-thread queue, so a settle has to come between the
 * act and the expectation. Answers of the translator come from a worker, and tests wait for those
 * with a condition instead. Defaults and services belong to the rig, so dropping the model and
 * starting another plays a relaunch.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <string>
#include <vector>

#include "app/AppModel.h"
#include "app/settings/SettingsView.h"
#include "app/tests/AppModelRig.h"
#include "platform/KeyModifiers.h"

namespace {

using namespace std::chrono_literals;
using model_testing::ModelRig;
using platform::sim::LanguagePack;
namespace modifiers = platform::modifiers;

// The pane the settings window shows, if it is open.
std::optional<SettingsView::Pane> settingsPane(const AppModel& model) {
  if (!model.settingsWindow()) return std::nullopt;
  const auto* view = model.settingsWindow()->findChild<SettingsView*>();
  // A window without a SettingsView inside also gives nullopt, which equals no pane, so a caller's
  // comparison fails instead of dereferencing null.
  return view ? std::optional(view->pane()) : std::nullopt;
}

TEST(AppModel, SetupGuideOpensAtStartUnlessEverythingIsInPlace) {
  struct Case {
    const char* name;
    bool trusted;
    LanguagePack pack;
    bool completed;
    bool opens;
  };
  // The rig starts out with everything in place, and each later row spoils just one condition, so
  // a failing row points at the condition the model overlooked.
  const std::vector<Case> cases = {
      {"all in place", true, LanguagePack::installed, true, false},
      {"not trusted", false, LanguagePack::installed, true, true},
      {"language to download", true, LanguagePack::downloadable, true, true},
      {"language impossible", true, LanguagePack::impossible, true, true},
      {"setup never completed", true, LanguagePack::installed, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRig rig;
    rig.trust.setTrusted(c.trusted);
    rig.service.setPack("en", c.pack);
    rig.preferences.setHasCompletedSetup(c.completed);
    AppModel& model = rig.make();
    model.start();
    // The state of the language pack reaches the model only with the translator's first answer;
    // looking for the setup window earlier could miss one that is still to open.
    ASSERT_TRUE(rig.settleUntil([&] { return model.translatorStatus().has_value(); }));
    EXPECT_EQ(model.setupWindow() != nullptr, c.opens);
    if (model.setupWindow()) {
      EXPECT_TRUE(model.setupWindow()->isVisible());
      EXPECT_EQ(model.setupWindow()->windowTitle(), "Welcome to Hovra");
    }
    EXPECT_EQ(model.accessibilityGranted(), c.trusted);
  }
}

TEST(AppModel, ShortcutIsRegisteredOnlyOnAChangeAndARefusalIsShownUntilTheNextChange) {
  ModelRig rig;
  const HotKeyCombo controlT = HotKeyCombo::make(0x11, modifiers::control | modifiers::option);
  const HotKeyCombo commandK = HotKeyCombo::make(0x28, modifiers::command | modifiers::shift);
  rig.preferences.setHotKey(controlT);
  AppModel& model = rig.started();
  ASSERT_EQ(rig.keys.registered().size(), 1u);
  EXPECT_FALSE(model.shortcutUnavailable());

  // The same combination again: nothing is asked of the desktop.
  rig.preferences.setHotKey(controlT);
  rig.settle();
  EXPECT_EQ(rig.keys.registered().size(), 1u);

  // Another application holds the next one: refused, shown.
  rig.keys.takeByOtherApplication(commandK.hotKey());
  // The key has to be taken before this change, because registration is tried when the preference
  // changes.
  rig.preferences.setHotKey(commandK);
  rig.settle();
  EXPECT_TRUE(model.shortcutUnavailable());
  // A refusal does not fall back on the former combination: controlT was given up, so no shortcut
  // works now.
  EXPECT_FALSE(rig.hotKeys.hasRegisteredShortcut());

  // Freed, it is not tried again until the preference changes.
  rig.keys.releaseByOtherApplication(commandK.hotKey());
  // Four seconds are two beats of the model's two-second poll, enough to show that the poll does
  // not retry the registration.
  rig.advance(4s);
  EXPECT_TRUE(model.shortcutUnavailable());
  rig.preferences.setHotKey(controlT);
  rig.settle();
  EXPECT_FALSE(model.shortcutUnavailable());
  EXPECT_TRUE(rig.hotKeys.hasRegisteredShortcut());

  // None: the key is given back, and nothing is unavailable.
  rig.preferences.setHotKey(std::nullopt);
  rig.settle();
  EXPECT_FALSE(rig.hotKeys.hasRegisteredShortcut());
  EXPECT_FALSE(model.shortcutUnavailable());
  EXPECT_FALSE(rig.keys.press(controlT.hotKey()));
}

TEST(AppModel, ThePressedShortcutLooksUpOnlyWhileSwitchedOn) {
  ModelRig rig;
  const HotKeyCombo combo = HotKeyCombo::make(0x11, modifiers::control | modifiers::option);
  rig.preferences.setHotKey(combo);
  rig.pointer.moveTo({300, 200});
  rig.started();
  ASSERT_TRUE(rig.keys.press(combo.hotKey()));
  rig.settle();
  ASSERT_EQ(rig.reader.calls.size(), 1u);
  EXPECT_EQ(rig.reader.calls[0].point, (platform::Point{300, 200}));

  rig.preferences.setIsEnabled(false);
  rig.settle();
  // The press still finds a registered key: switching off keeps the shortcut registered and drops
  // only the lookup. The direct call below is held back as well, so the reader's count stays at 1.
  ASSERT_TRUE(rig.keys.press(combo.hotKey()));
  rig.model->translateUnderPointer();
  rig.settle();
  EXPECT_EQ(rig.reader.calls.size(), 1u);
}

TEST(AppModel, ANewTargetRepublishesTheStatusAndThePollAsksUntilReady) {
  ModelRig rig;
  rig.service.setPack("fr", LanguagePack::downloadable);
  AppModel& model = rig.started();
  ASSERT_EQ(model.translatorStatus(), TranslatorStatus::ready);
  // Ready: the poll asks nothing more.
  const std::size_t asked = rig.statusQuestions();
  rig.advance(6s);
  EXPECT_EQ(rig.statusQuestions(), asked);
  // Six seconds hold three beats, 6 / 2 = 3, so the poll kept running and merely left out the
  // question to the translator.
  EXPECT_EQ(rig.pictureRefreshes, 3);

  rig.preferences.setTargetLanguage(TargetLanguage::french);
  ASSERT_TRUE(rig.settleUntil([&] { return model.translatorStatus() == TranslatorStatus::needsDownload; }));
  EXPECT_EQ(model.monitor().language, TargetLanguage::french);

  // Not ready: each beat asks once more, until the pack is there.
  const std::size_t before = rig.statusQuestions();
  rig.advance(2s);
  // The question is put from the translator's worker, so the count is waited for rather than read
  // straight after the beat.
  ASSERT_TRUE(rig.settleUntil([&] { return rig.statusQuestions() == before + 1; }));
  rig.service.setPack("fr", LanguagePack::installed);
  rig.advance(2s);
  ASSERT_TRUE(rig.settleUntil([&] { return model.translatorStatus() == TranslatorStatus::ready; }));
  const std::size_t whenReady = rig.statusQuestions();
  rig.advance(6s);
  EXPECT_EQ(rig.statusQuestions(), whenReady);
}

TEST(AppModel, APollWaitsForItsUnansweredQuestionInsteadOfAskingAgain) {
  ModelRig rig;
  rig.service.setPack("en", LanguagePack::downloadable);
  AppModel& model = rig.started();
  ASSERT_EQ(model.translatorStatus(), TranslatorStatus::needsDownload);
  // The service stops answering.
  rig.service.setHolding(true);
  rig.advance(2s);
  // Waits in real time until the beat's question has reached the service and is held there; the
  // silence tested next starts from that one.
  ASSERT_TRUE(rig.service.waitForHeld(1, 20s));
  // Ten beats pass with the question open. A poll that did not wait for its answer would have more
  // than one held by now.
  rig.advance(20s);
  EXPECT_EQ(rig.service.heldCount(), 1u);
  // Once the answer is in, a later beat asks again, once.
  rig.service.releaseAll();
  // Releasing answers what is held, but holding stays on, so the next question is held again. The
  // answer comes back through a worker at no fixed beat, hence the repeated beats with short real
  // waits, bounded by a real deadline.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (rig.service.heldCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    rig.advance(2s);
    rig.service.waitForHeld(1, 10ms);
  }
  EXPECT_EQ(rig.service.heldCount(), 1u);
}

TEST(AppModel, AnotherPictureModelReleasesTheEngineOnce) {
  ModelRig rig;
  // Set before the start, so that the first model counts as the starting value and not as a
  // change.
  rig.preferences.setPictureModelID("first");
  rig.started();
  EXPECT_EQ(rig.engineReleases, 0);
  rig.preferences.setPictureModelID("second");
  rig.preferences.setPictureModelID("second");
  rig.settle();
  EXPECT_EQ(rig.engineReleases, 1);
  // Other preferences leave the engine alone.
  rig.preferences.setTextSize(17);
  rig.settle();
  EXPECT_EQ(rig.engineReleases, 1);
}

TEST(AppModel, LoginItemIsTurnedOnOnceAtTheFirstLaunchFromApplications) {
  ModelRig rig;
  // From Downloads: nothing touched, nothing noted.
  rig.started();
  EXPECT_EQ(rig.loginItem.registrations(), 0);
  EXPECT_FALSE(rig.defaults.contains(AppModel::didApplyLoginDefaultKey));
  // The model goes, while the defaults and the login item stay in the rig, as they would between
  // two launches. The bundle path is handed over in make(), so a new one takes effect only with a
  // new model.
  rig.model.reset();

  // From ~/Applications: on, once.
  rig.bundle = model_testing::kInstalled;
  AppModel& model = rig.started();
  EXPECT_EQ(rig.loginItem.registrations(), 1);
  EXPECT_TRUE(model.opensAtLogin());
  EXPECT_EQ(rig.defaults.boolValue(AppModel::didApplyLoginDefaultKey), true);

  // The user turns it off; the next launch keeps that.
  model.setOpensAtLogin(false);
  EXPECT_FALSE(model.opensAtLogin());
  rig.model.reset();
  rig.started();
  // The noted key, not the current state of the login item, decides this: the item is off again,
  // yet the count stays at 1.
  EXPECT_EQ(rig.loginItem.registrations(), 1);
  EXPECT_FALSE(rig.model->opensAtLogin());
}

TEST(AppModel, AFailedLoginItemChangeIsLoggedAndTheRealStatusShown) {
  ModelRig rig;
  hover_testing::LogCapture log;
  rig.loginItem.setEnabled(true);
  AppModel& model = rig.make();
  ASSERT_TRUE(model.opensAtLogin());
  rig.loginItem.setFailure(platform::LoginItemError::cannotRemove);
  model.setOpensAtLogin(false);
  // The removal failed, so the model must report what the login item says and not the value just
  // asked for.
  EXPECT_TRUE(model.opensAtLogin());
  EXPECT_EQ(log.messages(platform::LogLevel::standard),
            std::vector<std::string>{"Hovra: could not change the login item: The autostart entry could not be removed."});
}

TEST(AppModel, ARelaunchAfterAnUpdateOpensAboutOnce) {
  ModelRig rig;
  rig.defaults.set(AppModel::reopenedAfterUpdateKey, true);
  AppModel& model = rig.started();
  EXPECT_EQ(settingsPane(model), SettingsView::Pane::about);
  EXPECT_FALSE(rig.defaults.contains(AppModel::reopenedAfterUpdateKey));
  rig.model.reset();
  rig.started();
  // The first start removed the key, so a second launch on the same defaults opens no settings
  // window.
  EXPECT_EQ(rig.model->settingsWindow(), nullptr);
}

TEST(AppModel, SettingsAtAPaneReplaceTheWindowAndWithoutOneKeepIt) {
  ModelRig rig;
  AppModel& model = rig.started();
  model.openSettings();
  QWidget* first = model.settingsWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(settingsPane(model), SettingsView::Pane::trigger);
  EXPECT_EQ(first->windowTitle(), "Hovra Settings");

  first->close();
  model.openSettings();
  // Closing only hides the window; the same pointer coming back shows that it was kept and not
  // built anew.
  EXPECT_EQ(model.settingsWindow(), first);
  EXPECT_TRUE(first->isVisible());

  model.openSettings(SettingsView::Pane::general);
  EXPECT_NE(model.settingsWindow(), first);
  EXPECT_EQ(settingsPane(model), SettingsView::Pane::general);
  EXPECT_FALSE(first->isVisible());
}

TEST(AppModel, ClosedWindowsComeBackAsTheyWere) {
  ModelRig rig;
  AppModel& model = rig.started();
  model.openSetup();
  QWidget* setup = model.setupWindow();
  setup->close();
  EXPECT_FALSE(setup->isVisible());
  model.openSetup();
  EXPECT_EQ(model.setupWindow(), setup);
  EXPECT_TRUE(setup->isVisible());

  model.openUpdate(true);
  QWidget* update = model.updateWindow();
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->windowTitle(), "Hovra Update");
  update->close();
  // The other argument makes no difference to which window is used: the existing one is shown
  // again.
  model.openUpdate(false);
  EXPECT_EQ(model.updateWindow(), update);
  EXPECT_TRUE(update->isVisible());
}

TEST(AppModel, TheLastTranslationIsEachNewOneShown) {
  ModelRig rig;
  rig.service.addTranslation("en", "שלום עולם", "Hello world");
  rig.reader.answer = hover_testing::Reading{hover_testing::Hit{"שלום עולם", "label", 42, std::nullopt}, {}};
  rig.pointer.moveTo({100, 100});
  AppModel& model = rig.started();
  // Connected after the start, so the count covers only what the lookup below brings about.
  int changes = 0;
  QObject::connect(&model, &AppModel::lastTranslationChanged, [&] { ++changes; });
  model.translateUnderPointer();
  ASSERT_TRUE(rig.settleUntil([&] { return model.lastTranslation().has_value(); }));
  EXPECT_EQ(model.lastTranslation(), "Hello world");
  EXPECT_EQ(changes, 1);
}

}  // namespace
