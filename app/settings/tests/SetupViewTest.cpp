// The setup guide on the application model over simulated backends: what
// each state shows, the language-pack request and its answers, finishing,
// the extras' controls, and renders to look at.

#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "app/settings/SettingsView.h"
#include "app/settings/tests/SetupRig.h"
#include "app/ui/Controls.h"
#include "app/ui/Render.h"
#include "platform/KeyModifiers.h"

namespace {

using platform::TranslationError;
using setup_testing::LanguagePack;
using setup_testing::SetupRig;
using Mode = ui::Appearance::Mode;

const QString kEnglishDetail =
    "Hovra translates with the translation server at http://127.0.0.1:5000/. Start a local translation "
    "server there with Hebrew and English, then choose Check.";
const QString kUnsupportedDetail =
    "The translation server at http://127.0.0.1:5000/ doesn't translate Hebrew into English. Start it with the "
    "Hebrew and English language models.";
const QString kReadyDetail =
    "Hovra translates with the translation server at http://127.0.0.1:5000/, and it is ready.";
const QString kRest = "Rest the pointer on this sentence.";

bool shown(QWidget* widget, SetupView& view) { return widget->isVisibleTo(&view); }

// Presses "Check" with a failing service and lets the answer in.
void failDownload(SetupRig& rig, SetupView& view, const std::string& why) {
  rig.service.setPrepareFailure(TranslationError::other(why));
  view.downloadButton()->click();
  ASSERT_TRUE(rig.settleUntil([&] { return view.downloadProblem().has_value(); }));
  rig.service.setPrepareFailure(std::nullopt);
}

TEST(SetupView, EachStateShowsItsStepsExtrasAndFooter) {
  struct Case {
    const char* name;
    bool trusted;
    std::optional<LanguagePack> english;  // none: the translator has not been asked
    bool problem;                         // a download failed, then the pack became impossible
    std::optional<std::uint64_t> holdKeys;
    bool picturesReady;
    // What shows.
    bool allow;
    QString downloadDetail;
    bool download;
    bool downloadDone;
    QString tryIt;
    bool setUpButton;
    QString footer;
  };
  const QString problemDetail = "The translation server isn't ready: The network went away. Try again.";
  const Case cases[] = {
      {"first launch", false, std::nullopt, false, std::nullopt, false,  //
       true, kEnglishDetail, false, false, kRest, true, "Finish Later"},
      {"needs download", true, LanguagePack::downloadable, false, std::nullopt, false,  //
       false, kEnglishDetail, true, false, kRest, true, "Finish Later"},
      {"trusted and ready", true, LanguagePack::installed, false, std::nullopt, false,  //
       false, kReadyDetail, false, true, kRest, true, "Done"},
      {"unsupported", true, LanguagePack::impossible, false, std::nullopt, false,  //
       false, kUnsupportedDetail, false, false, kRest, true, "Finish Later"},
      {"problem and unsupported", false, LanguagePack::impossible, true, std::nullopt, false,  //
       true, problemDetail, false, false, kRest, true, "Finish Later"},
      {"hold control and option", true, LanguagePack::installed, false,
       platform::modifiers::control | platform::modifiers::option, false,  //
       false, kReadyDetail, false, true, "Hold Ctrl+Alt and rest the pointer on this sentence.", true, "Done"},
      {"pictures ready", true, LanguagePack::installed, false, std::nullopt, true,  //
       false, kReadyDetail, false, true, kRest, false, "Done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    rig.trust.setTrusted(c.trusted);
    rig.englishPack(c.problem ? LanguagePack::downloadable : c.english.value_or(LanguagePack::installed));
    if (c.holdKeys) {
      rig.preferences.setTriggerMode(Preferences::TriggerMode::holdKey);
      rig.preferences.setHoldModifiers(*c.holdKeys);
    }
    if (c.english) {
      rig.madeWithStatus();
    } else {
      rig.make();
    }
    if (c.picturesReady) rig.installPictureModel();
    SetupView& view = rig.open();
    if (c.problem) {
      failDownload(rig, view, "The network went away.");
      rig.englishPack(*c.english);
      rig.model->refreshTranslatorStatus();
      ASSERT_TRUE(rig.settleUntil([&] { return rig.model->translatorStatus() == TranslatorStatus::unsupported; }));
    }

    EXPECT_EQ(view.accessStep()->isDone(), c.trusted);
    EXPECT_EQ(shown(view.allowButton(), view), c.allow);
    EXPECT_EQ(view.downloadStep()->detail(), c.downloadDetail);
    EXPECT_EQ(shown(view.downloadButton(), view), c.download);
    EXPECT_EQ(view.downloadStep()->isDone(), c.downloadDone);
    EXPECT_EQ(view.downloadStep()->badgeLabel(), c.downloadDone ? "Step 2, done" : "Step 2");
    EXPECT_EQ(view.tryStep()->detail(), c.tryIt);
    EXPECT_FALSE(view.tryStep()->isDone());
    EXPECT_EQ(shown(view.picturesSetUpButton(), view), c.setUpButton);
    EXPECT_EQ(shown(view.picturesOnLabel(), view), !c.setUpButton);
    EXPECT_EQ(view.footerButton()->title(), c.footer);
    EXPECT_EQ(view.isReady(), c.footer == "Done");
    // Always there: the language row and the sample.
    EXPECT_TRUE(shown(view.languageRow(), view));
    EXPECT_TRUE(shown(view.sample(), view));
  }
}

TEST(SetupView, TheLanguageRowOffersEachLanguageByItsOwnNameAndWritesTheChoice) {
  SetupRig rig;
  rig.madeWithStatus();
  SetupView& view = rig.open();
  const auto buttons = view.languageButtons();
  ASSERT_EQ(buttons.size(), TargetLanguage::allCases().size());
  const QString names[] = {"English", "Русский", "Français"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(static_cast<ui::Button*>(buttons[i])->title(), names[i]);
    EXPECT_EQ(buttons[i]->isChecked(), i == 0);
  }
  buttons[2]->click();
  EXPECT_EQ(rig.preferences.targetLanguage(), TargetLanguage::french);
  EXPECT_TRUE(buttons[2]->isChecked());
  EXPECT_FALSE(buttons[0]->isChecked());
  // English's status stands until the model has applied the new language;
  // meanwhile the finished step names no language it might not hold for.
  EXPECT_EQ(view.downloadStep()->detail(), kReadyDetail);
  // Set elsewhere (the General pane), the row follows.
  rig.preferences.setTargetLanguage(TargetLanguage::russian);
  rig.settle();
  EXPECT_TRUE(buttons[1]->isChecked());
}

TEST(SetupView, ADownloadedPackTurnsTheStepDoneAndTheNextTranslationWorks) {
  SetupRig rig;
  rig.trust.setTrusted(true);
  rig.englishPack(LanguagePack::downloadable);
  const std::string hebrew = "שלום עולם";
  rig.service.addTranslation("en", hebrew, "Hello world");
  AppModel& model = rig.madeWithStatus();
  SetupView& view = rig.open();
  ASSERT_EQ(model.translatorStatus(), TranslatorStatus::needsDownload);

  // Before the pack, translating fails for want of it.
  std::optional<HebrewTranslator::TranslateResult> before;
  model.translator().translate(hebrew, rig.mainThread, [&](auto result) { before = result; });
  ASSERT_TRUE(rig.settleUntil([&] { return before.has_value(); }));
  ASSERT_FALSE(*before);

  view.downloadButton()->click();
  ASSERT_TRUE(rig.settleUntil([&] { return model.translatorStatus() == TranslatorStatus::ready; }));
  EXPECT_EQ(rig.prepareCalls(), 1u);
  const auto prepare = rig.service.calls();
  EXPECT_TRUE(std::ranges::any_of(prepare, [](const auto& call) {
    return call.kind == platform::sim::TranslationCall::Kind::prepare && call.source == "he" && call.target == "en";
  }));
  EXPECT_TRUE(view.downloadStep()->isDone());
  EXPECT_FALSE(shown(view.downloadButton(), view));
  EXPECT_FALSE(view.downloadProblem());
  EXPECT_EQ(view.footerButton()->title(), "Done");

  const std::size_t sessions = rig.service.sessionsMade();
  std::optional<HebrewTranslator::TranslateResult> after;
  model.translator().translate(hebrew, rig.mainThread, [&](auto result) { after = result; });
  ASSERT_TRUE(rig.settleUntil([&] { return after.has_value(); }));
  ASSERT_TRUE(*after) << after->error().message();
  EXPECT_EQ(**after, "Hello world");
  EXPECT_EQ(rig.service.sessionsMade(), sessions + 1);
}

TEST(SetupView, AFailedDownloadShowsTheServicesWordsUntilTheLanguageChanges) {
  SetupRig rig;
  SetupView& view = rig.openNeedingDownload();
  failDownload(rig, view, "The disk is full.");
  EXPECT_EQ(view.downloadStep()->detail(), "The translation server isn't ready: The disk is full. Try again.");
  EXPECT_FALSE(view.downloadStep()->isDone());
  EXPECT_TRUE(shown(view.downloadButton(), view));
  EXPECT_TRUE(view.downloadButton()->isEnabled());

  // At once, before the model has looked at the new language.
  view.languageButtons()[1]->click();
  EXPECT_FALSE(view.downloadProblem());
  EXPECT_EQ(view.downloadStep()->detail(),
            "Hovra translates with the translation server at http://127.0.0.1:5000/. Start a local translation "
    "server there with Hebrew and Russian, then choose Check.");
}

TEST(SetupView, AProblemTextIsShownPlainAndGoesWhenThePackArrivesAnotherWay) {
  SetupRig rig;
  SetupView& view = rig.openNeedingDownload();
  AppModel& model = *rig.model;
  failDownload(rig, view, "<b>refused</b> & more");
  EXPECT_EQ(view.downloadStep()->detail(), "The translation server isn't ready: <b>refused</b> & more Try again.");
  auto* detail = view.downloadStep()->findChildren<QLabel*>().back();
  EXPECT_EQ(detail->textFormat(), Qt::PlainText);

  rig.englishPack(LanguagePack::installed);
  model.refreshTranslatorStatus();
  ASSERT_TRUE(rig.settleUntil([&] { return model.translatorStatus() == TranslatorStatus::ready; }));
  EXPECT_FALSE(view.downloadProblem());
  EXPECT_TRUE(view.downloadStep()->isDone());
  EXPECT_EQ(view.downloadStep()->detail(), kReadyDetail);
}

TEST(SetupView, OnlyTheAnswerToTheLatestRequestForTheChosenLanguageSpeaks) {
  for (const bool newerRequest : {false, true}) {
    SCOPED_TRACE(newerRequest ? "after a newer request" : "after a change of language");
    SetupRig rig;
    SetupView& view = rig.openNeedingDownload();
    rig.service.setPrepareFailure(TranslationError::other("Too late."));
    rig.service.setHolding(true);
    view.downloadButton()->click();
    view.languageButtons()[1]->click();  // Russian
    if (newerRequest) {
      view.startDownload();
      view.languageButtons()[0]->click();  // and back to English, whose request is not the latest
    }
    const std::size_t requests = newerRequest ? 2 : 1;
    ASSERT_TRUE(rig.settleUntil([&] { return rig.prepareCalls() == requests; }));
    rig.service.setHolding(false);
    rig.service.releaseAll();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.service.heldCount() == 0 && !view.isDownloading(); }));
    EXPECT_FALSE(view.downloadProblem());
    EXPECT_EQ(rig.prepareCalls(), requests);
  }
}

TEST(SetupView, APressWhileARequestIsUnderWayStartsNothingAndOneAfterAFailureStartsOne) {
  SetupRig rig;
  SetupView& view = rig.openNeedingDownload();
  rig.service.setHolding(true);
  rig.service.setPrepareFailure(TranslationError::other("No room."));
  view.downloadButton()->click();
  ASSERT_TRUE(rig.service.waitForHeld(1, std::chrono::seconds(20)));
  EXPECT_TRUE(view.isDownloading());
  EXPECT_FALSE(view.downloadButton()->isEnabled());
  view.startDownload();
  view.downloadButton()->click();
  EXPECT_EQ(rig.prepareCalls(), 1u);

  rig.service.setHolding(false);
  rig.service.releaseAll();
  ASSERT_TRUE(rig.settleUntil([&] { return view.downloadProblem().has_value(); }));
  EXPECT_EQ(*view.downloadProblem(), "No room.");
  EXPECT_TRUE(view.downloadButton()->isEnabled());

  rig.service.setPrepareFailure(std::nullopt);
  view.downloadButton()->click();
  // The press clears the problem while the new request runs.
  EXPECT_FALSE(view.downloadProblem());
  ASSERT_TRUE(rig.settleUntil([&] { return rig.model->translatorStatus() == TranslatorStatus::ready; }));
  EXPECT_EQ(rig.prepareCalls(), 2u);
}

TEST(SetupView, TrustGrantedWhileOpenTurnsStepOneDone) {
  SetupRig rig;
  AppModel& model = rig.madeWithStatus();
  SetupView& view = rig.open();
  ASSERT_TRUE(shown(view.allowButton(), view));
  EXPECT_EQ(view.footerButton()->title(), "Finish Later");
  // "Allow…" asks the desktop and opens its settings page.
  view.allowButton()->click();
  EXPECT_EQ(rig.trust.calls().requestTrust, 1);
  EXPECT_EQ(rig.trust.calls().openSettingsPage, 1);

  rig.trust.setTrusted(true);
  model.pollStatus();
  rig.settle();
  EXPECT_TRUE(view.accessStep()->isDone());
  EXPECT_EQ(view.accessStep()->badgeLabel(), "Step 1, done");
  EXPECT_FALSE(shown(view.allowButton(), view));
  EXPECT_EQ(view.footerButton()->title(), "Done");
}

TEST(SetupView, TheFooterButtonOrReturnFinishesAndTheWindowComesBackAsItWas) {
  for (const bool byReturn : {false, true}) {
    SCOPED_TRACE(byReturn ? "Return" : "button");
    SetupRig rig;
    rig.englishPack(LanguagePack::downloadable);
    AppModel& model = rig.madeWithStatus();
    SetupView& view = rig.open();
    failDownload(rig, view, "Try later.");
    QWidget* window = model.setupWindow();
    ASSERT_TRUE(window->isVisible());
    if (byReturn) {
      // From a control that does not take Return itself.
      QTest::keyClick(view.languageButtons()[0], Qt::Key_Return);
    } else {
      view.footerButton()->click();
    }
    EXPECT_TRUE(rig.preferences.hasCompletedSetup());
    EXPECT_FALSE(window->isVisible());

    model.openSetup();
    EXPECT_EQ(model.setupWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view.downloadStep()->detail(), "The translation server isn't ready: Try later. Try again.");
  }
}

TEST(SetupView, ClosingTheWindowDoesNotCompleteSetup) {
  SetupRig rig;
  AppModel& model = rig.madeWithStatus();
  rig.open();
  model.setupWindow()->close();
  EXPECT_FALSE(model.setupWindow()->isVisible());
  EXPECT_FALSE(rig.preferences.hasCompletedSetup());
}

TEST(SetupView, TheExtrasOpenPicturesSettingsSwitchLoginAndResetPermissions) {
  SetupRig rig;
  AppModel& model = rig.madeWithStatus();
  SetupView& view = rig.open();

  // "Set Up…" builds an open settings window anew at Pictures.
  model.openSettings(SettingsView::Pane::general);
  QWidget* before = model.settingsWindow();
  view.picturesSetUpButton()->click();
  ASSERT_NE(model.settingsWindow(), nullptr);
  EXPECT_NE(model.settingsWindow(), before);
  auto* settings = model.settingsWindow()->findChild<SettingsView*>();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->pane(), SettingsView::Pane::pictures);

  // The login switch shows what the login item says after each change.
  view.loginSwitch()->click();
  EXPECT_TRUE(rig.loginItem.isEnabled());
  EXPECT_TRUE(view.loginSwitch()->isChecked());
  view.loginSwitch()->click();
  EXPECT_FALSE(view.loginSwitch()->isChecked());
  rig.loginItem.setFailure(platform::LoginItemError::cannotWrite);
  view.loginSwitch()->click();
  EXPECT_FALSE(rig.loginItem.isEnabled());
  EXPECT_FALSE(view.loginSwitch()->isChecked());
}

// --- renders ----------------------------------------------------------------------

const char* modeName(Mode mode) { return mode == Mode::dark ? "dark" : "light"; }

std::filesystem::path rendersFolder() {
  const std::filesystem::path folder(HOVRA_RENDERS_DIR);
  std::filesystem::create_directories(folder);
  return folder;
}

TEST(SetupViewRender, FirstLaunchADownloadProblemAndAllReadyInLightAndDark) {
  struct Case {
    const char* name;
    bool trusted;
    LanguagePack english;
    std::optional<std::string> problem;
    bool picturesReady;
    QString footer;
  };
  const Case cases[] = {
      {"first-launch", false, LanguagePack::downloadable, std::nullopt, false, "Finish Later"},
      {"download-problem", true, LanguagePack::downloadable, "The network connection was lost.", false,
       "Finish Later"},
      {"all-ready", true, LanguagePack::installed, std::nullopt, true, "Done"},
  };
  const ui::Appearance::Mode before = (SetupRig(), ui::Appearance::shared().mode());
  for (const Case& c : cases) {
    for (const Mode mode : {Mode::light, Mode::dark}) {
      SCOPED_TRACE(std::string(c.name) + " " + modeName(mode));
      ui::Appearance::shared().setMode(mode);
      SetupRig rig;
      rig.trust.setTrusted(c.trusted);
      rig.englishPack(c.english);
      if (c.name == std::string("first-launch")) {
        rig.make();
      } else {
        rig.madeWithStatus();
      }
      if (c.picturesReady) rig.installPictureModel();
      SetupView& view = rig.open();
      if (c.problem) failDownload(rig, view, *c.problem);

      EXPECT_EQ(view.footerButton()->title(), c.footer);
      EXPECT_EQ(shown(view.allowButton(), view), !c.trusted);
      EXPECT_EQ(view.downloadProblem().has_value(), c.problem.has_value());
      EXPECT_EQ(shown(view.picturesOnLabel(), view), c.picturesReady);
      const auto file = rendersFolder() / ("setup-" + std::string(c.name) + "-" + modeName(mode) + ".png");
      const auto size = ui::renderToPng(*rig.model->setupWindow(), file);
      ASSERT_TRUE(size) << size.error();
      EXPECT_EQ(size->width(), SetupView::fixedWidth);
      // Tall enough for everything it holds, at the width it keeps.
      EXPECT_GE(size->height(), view.layout()->heightForWidth(SetupView::fixedWidth));
    }
  }
  ui::Appearance::shared().setMode(before);
}

}  // namespace
