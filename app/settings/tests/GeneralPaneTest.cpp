/*
 * Builds a GeneralPane over an AppModel that runs on simulated backends, and checks what the pane
 * shows, what its controls write and what they leave alone. The tests share a pattern: prepare the
 * simulated state, start the model, build the pane, then act as the user or change something
 * behind the pane's back. Such changes reach the pane through the model or the preferences, in
 * some cases only once the rig has settled. The server tests put a loopback HTTP server behind the
 * address field, and the last test goes on to every pane of the settings window.
 */
#include "app/settings/GeneralPane.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "app/settings/SettingsView.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/Form.h"
#include "app/ui/tests/LinuxWords.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimTranslationService.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/translation/LibreTranslateService.h"

namespace {

using platform::sim::LanguagePack;
using settings_testing::buttonTitles;
using settings_testing::buttonTitled;
using settings_testing::SettingsRig;

// Translation off, Russian and login on all differ from what a fresh rig shows in the tests below,
// so a pane that ignored the stored values and showed defaults would fail here.
TEST(GeneralPane, ShowsEveryControlWithItsStoredValue) {
  SettingsRig setup;
  setup.rig.preferences.setIsEnabled(false);
  setup.rig.preferences.setChecksForUpdates(true);
  setup.rig.preferences.setTargetLanguage(TargetLanguage::russian);
  setup.rig.loginItem.setEnabled(true);
  AppModel& model = setup.rig.started();
  GeneralPane pane(model, model.preferences(), "updates.example.org");

  EXPECT_FALSE(pane.translateSwitch()->isChecked());
  EXPECT_TRUE(pane.loginSwitch()->isChecked());
  EXPECT_TRUE(pane.updatesSwitch()->isChecked());
  // ASSERT rather than EXPECT, since the loop below reads exactly three items.
  ASSERT_EQ(pane.languagePicker()->count(), 3);
  std::vector<std::string> options;
  for (int i = 0; i < 3; ++i) options.push_back(pane.languagePicker()->itemText(i).toStdString());
  EXPECT_EQ(options, (std::vector<std::string>{"English", "Русский", "Français"}));
  EXPECT_EQ(pane.languagePicker()->currentText(), "Русский");
  // The row's title is made from the chosen language, so it has to agree with the picker from the
  // start, not just after a change.
  EXPECT_EQ(pane.translationRow()->title(), "Hebrew to Russian");
  // The host handed to the constructor is quoted in the sentence, so the user reads which server
  // is asked.
  EXPECT_EQ(pane.updatesSection()->footerLabel()->text(),
            "Once a day Hovra asks updates.example.org whether a newer version exists. Nothing about you, "
            "or about what you read, is sent.");
  // The list is exact and in order. It therefore also shows that no "Allow…" or "Set Up…" button
  // is there, as both appear only while something is missing.
  EXPECT_EQ(buttonTitles(pane), (std::vector<std::string>{"Open Setup Guide", "Check", "Remove"}));
}

// A build without a web server has no feed: its sentence says Hovra never
// asks, and no switch stands above it.
TEST(GeneralPane, WithoutAnUpdateFeedThereIsNoUpdatesSwitch) {
  SettingsRig setup;
  // The preference is on, so a missing switch can come only from the empty host passed to the
  // pane.
  setup.rig.preferences.setChecksForUpdates(true);
  AppModel& model = setup.rig.started();
  GeneralPane pane(model, model.preferences(), {});
  EXPECT_EQ(pane.updatesSwitch(), nullptr);
  EXPECT_EQ(pane.updatesSection()->footerLabel()->text(),
            "This build of Hovra has no update server, so it never asks for a newer version.");
  // A null pointer tells only that the pane hands out no switch. Walking the texts also catches a
  // label left behind without one.
  for (const QString& text : linux_words::textsOf(pane))
    EXPECT_FALSE(text.contains("automatically")) << text.toStdString();
  // What others change reaches no switch that is not there.
  model.preferences().setChecksForUpdates(false);
}

// Each case gets its own rig and model, so no status carries over from the case before. The row's
// content is a different kind of widget depending on the status, which is why the test casts it
// before reading it.
TEST(GeneralPane, TranslationRowFollowsTheTranslatorStatus) {
  struct Case {
    const char* name;
    std::optional<LanguagePack> pack;  // none: the translator has not been asked
    const char* content;               // the status, or the button's title
    std::optional<bool> good;          // a status label's kind; none for a button or the plain text
    bool isButton;
  };
  const std::vector<Case> cases = {
      {"not asked yet", std::nullopt, "Checking…", std::nullopt, false},
      {"ready", LanguagePack::installed, "Ready", true, false},
      {"needs download", LanguagePack::downloadable, "Set Up…", std::nullopt, true},
      {"unsupported", LanguagePack::impossible, "Not offered by the server", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRig setup;
    AppModel* started = nullptr;
    if (c.pack) {
      // The pack is set before the model starts, so that the first answer the model gets is
      // already the one under test.
      setup.rig.service.setPack("en", *c.pack);
      started = &setup.rig.started();
    } else {
      // The service holds the question: the translator has not answered.
      setup.rig.service.setHolding(true);
      // With the answer held back, the model is made, started and settled by hand. The status
      // stays unknown while the rest of the startup work runs, and the row has to say "Checking…".
      started = &setup.rig.make();
      started->start();
      setup.rig.settle();
    }
    AppModel& model = *started;
    // Without this permission the pane would also show "Allow…", and the exact list of buttons at
    // the end would not match.
    ASSERT_TRUE(model.accessibilityGranted());
    GeneralPane pane(model, model.preferences(), "updates.example.org");
    QWidget* content = pane.translationRow()->content();
    ASSERT_NE(content, nullptr);
    if (c.isButton) {
      auto* button = qobject_cast<ui::Button*>(content);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->title(), c.content);
    } else if (c.good) {
      // The branch asks whether a kind is given, not whether it is good. "Unsupported" carries
      // false and still comes here, for the orange triangle; "ready" carries true and gets the
      // green check mark; "not asked yet" carries nothing and falls through to the plain label.
      auto* status = qobject_cast<ui::StatusLabel*>(content);
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->text(), c.content);
      EXPECT_EQ(status->isGood(), *c.good);
      EXPECT_EQ(status->symbol(),
                *c.good ? ui::Symbol::checkmarkCircleFill : ui::Symbol::exclamationmarkTriangleFill);
      EXPECT_EQ(status->color(), ui::Appearance::shared().color(*c.good ? ui::ColorRole::green : ui::ColorRole::orange));
    } else {
      auto* label = qobject_cast<ui::Label*>(content);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), c.content);
      EXPECT_EQ(label->tint().role, ui::ColorRole::secondaryText);
    }
    // A row's own button comes before the fixed ones: "needs download" expects "Set Up…", "Open
    // Setup Guide", "Check", "Remove", and the other cases expect only the last three.
    std::vector<std::string> expected;
    if (c.isButton) expected.push_back(c.content);
    expected.insert(expected.end(), {"Open Setup Guide", "Check", "Remove"});
    EXPECT_EQ(buttonTitles(pane), expected);
  }
}

TEST(GeneralPane, StatusRowsFollowTheModelWithoutAction) {
  SettingsRig setup;
  setup.rig.trust.setTrusted(false);
  setup.rig.service.setPack("en", LanguagePack::downloadable);
  AppModel& model = setup.rig.started();
  GeneralPane pane(model, model.preferences(), {});
  // Both buttons must be there first; otherwise the rows checked at the end might never have
  // changed.
  ASSERT_NE(buttonTitled(pane, "Allow…"), nullptr);
  ASSERT_NE(buttonTitled(pane, "Set Up…"), nullptr);

  // Granted in the desktop's settings and the language fetched: the next
  // beats of the status timer bring both rows round.
  setup.rig.trust.setTrusted(true);
  setup.rig.service.setPack("en", LanguagePack::installed);
  // One poll interval is enough to start the model's look at both states, but the translator
  // answers later, so the test waits for the status itself instead of counting further beats.
  setup.rig.advance(AppModel::pollInterval);
  ASSERT_TRUE(setup.rig.settleUntil([&] { return model.translatorStatus() == TranslatorStatus::ready; }));
  // The content is fetched from the row again, because a row that changes from a button to a
  // status label holds another widget. A pointer kept from before the change must not be used.
  auto* allowed = qobject_cast<ui::StatusLabel*>(pane.screenReadingRow()->content());
  ASSERT_NE(allowed, nullptr);
  EXPECT_EQ(allowed->text(), "Allowed");
  EXPECT_TRUE(allowed->isGood());
  auto* ready = qobject_cast<ui::StatusLabel*>(pane.translationRow()->content());
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->text(), "Ready");
  EXPECT_EQ(buttonTitles(pane), (std::vector<std::string>{"Open Setup Guide", "Check", "Remove"}));
}

TEST(GeneralPane, ButtonsHandTheirWorkToTheModel) {
  SettingsRig setup;
  setup.rig.trust.setTrusted(false);
  setup.rig.service.setPack("en", LanguagePack::downloadable);
  AppModel& model = setup.rig.started();
  // Taken after the start, so that calls made while the model was starting don't count towards the
  // click.
  const auto before = setup.rig.trust.calls();

  {
    GeneralPane pane(model, model.preferences(), {});
    // One click does two things: it asks for the permission and opens the desktop's settings page,
    // each exactly once.
    QTest::mouseClick(buttonTitled(pane, "Allow…"), Qt::LeftButton);
    const auto after = setup.rig.trust.calls();
    EXPECT_EQ(after.requestTrust, before.requestTrust + 1);
    EXPECT_EQ(after.openSettingsPage, before.openSettingsPage + 1);
    // No per-application switch to forget on this desktop: nothing offers a reset.
    EXPECT_EQ(buttonTitled(pane, "Reset…"), nullptr);
  }

  for (const char* title : {"Set Up…", "Open Setup Guide"}) {
    SCOPED_TRACE(title);
    // A setup window that is already open, such as the one from the pass before, would satisfy the
    // checks below whatever the click did.
    if (QWidget* open = model.setupWindow()) open->close();
    GeneralPane pane(model, model.preferences(), {});
    QTest::mouseClick(buttonTitled(pane, title), Qt::LeftButton);
    ASSERT_NE(model.setupWindow(), nullptr);
    EXPECT_TRUE(model.setupWindow()->isVisible());
    // The pane fetches nothing itself.
    EXPECT_EQ(model.translatorStatus(), TranslatorStatus::needsDownload);
  }
}

TEST(GeneralPane, SwitchesAndPickerWriteOnlyTheUsersChoice) {
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  Preferences& preferences = model.preferences();
  GeneralPane pane(model, preferences, "updates.example.org");

  // One switch is worked with the mouse and the other with the Space key, so both ways of input
  // are seen to reach the preferences.
  QTest::mouseClick(pane.translateSwitch(), Qt::LeftButton);
  EXPECT_FALSE(preferences.isEnabled());
  QTest::keyClick(pane.updatesSwitch(), Qt::Key_Space);
  EXPECT_FALSE(preferences.checksForUpdates());

  // From English, two steps down the picker is French; the row follows.
  pane.languagePicker()->setFocus();
  // Each key press moves the closed picker one entry on, through Russian to French, and the
  // preference has to end on the last one.
  QTest::keyClick(pane.languagePicker(), Qt::Key_Down);
  QTest::keyClick(pane.languagePicker(), Qt::Key_Down);
  EXPECT_EQ(pane.languagePicker()->currentText(), "Français");
  EXPECT_EQ(preferences.targetLanguage(), TargetLanguage::french);
  EXPECT_EQ(pane.translationRow()->title(), "Hebrew to French");

  // Changes made elsewhere show without being written again.
  setup.rig.settle();
  // The spy is attached only after settling, so nothing still pending from the clicks and keys
  // above is counted.
  QSignalSpy notices(&preferences, &Preferences::willChange);
  preferences.setIsEnabled(true);
  preferences.setTargetLanguage(TargetLanguage::russian);
  EXPECT_TRUE(pane.translateSwitch()->isChecked());
  EXPECT_EQ(pane.languagePicker()->currentText(), "Русский");
  EXPECT_EQ(pane.translationRow()->title(), "Hebrew to Russian");
  setup.rig.settle();
  // One notice for each of the two setters. A control that wrote its new value back when it was
  // updated would add to the count, and settling first gives a late write time to show.
  EXPECT_EQ(notices.size(), 2);
}

TEST(GeneralPane, LoginSwitchShowsTheLoginItemAsTheModelPublishesIt) {
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  GeneralPane pane(model, model.preferences(), {});
  ui::Switch* login = pane.loginSwitch();
  ASSERT_FALSE(login->isChecked());

  // Refused: back off at once.
  setup.rig.loginItem.setFailure(platform::LoginItemError::cannotWrite);
  // The registration count shows that the click did reach the login item, so the switch is off
  // because of the refusal and not because the click was lost.
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_EQ(setup.rig.loginItem.registrations(), 1);
  EXPECT_FALSE(login->isChecked());

  setup.rig.loginItem.setFailure(std::nullopt);
  QTest::mouseClick(login, Qt::LeftButton);
  EXPECT_TRUE(login->isChecked());
  EXPECT_TRUE(setup.rig.loginItem.isEnabled());

  // Republished with the same value, the switch shows it again.
  login->setChecked(false);
  // The login item is still on and only the switch was moved, so a model that stayed silent about
  // an unchanged value would leave the switch showing the wrong state.
  model.setOpensAtLogin(true);
  EXPECT_TRUE(login->isChecked());
}

// Typing an address and pressing Return (or leaving the field) stores it
// where the translation client reads it for its next request.
void typeInto(QLineEdit* field, const QString& text) {
  field->setFocus();
  // Selecting everything makes the typed text replace the old one; without it the keys would be
  // inserted into what is already there.
  field->selectAll();
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

TEST(GeneralPane, TheTranslationServerSetHereIsUsedAtOnce) {
  using platform::testing::LoopbackHttpServer;
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  platform::DefaultsStore& defaults = model.preferences().defaults();
  GeneralPane pane(model, model.preferences(), {});
  EXPECT_EQ(pane.serverAddressField()->text(), "");
  EXPECT_EQ(pane.serverAddressField()->placeholderText(), "http://127.0.0.1:5000/");
  EXPECT_EQ(pane.serverStatusLabel()->text(), GeneralPane::serverNote());

  // A translator that reads the same defaults, as the application's does.
  LoopbackHttpServer server;
  server.script("/translate", {LoopbackHttpServer::Step::serve(R"({"translatedText":"Hello"})")});
  // The service is built before the address is typed. It can reach the server only if it reads the
  // address from the defaults when it makes a request, not once when it is constructed.
  platform::LibreTranslateService service(defaults);
  typeInto(pane.serverAddressField(), QString::fromStdString(server.baseURL()));
  EXPECT_EQ(defaults.stringValue(platform::LibreTranslateService::urlKey), server.baseURL());
  EXPECT_EQ(pane.serverStatusLabel()->text().toStdString(),
            "Hovra now translates with the server at " + server.baseURL() + ".");
  std::optional<platform::TranslationResult> result;
  service.makeSession("he", "en")->translate("שלום", setup.rig.mainThread,
                                             [&](platform::TranslationResult r) { result = std::move(r); });
  // The answer arrives through the callback while the rig settles. ASSERT keeps the next line from
  // reading an empty optional.
  ASSERT_TRUE(setup.rig.settleUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, "Hello");

  // Plain http to another computer is refused with a sentence; nothing changes.
  typeInto(pane.serverAddressField(), QStringLiteral("http://192.168.1.10:5000/"));
  // The address stored before is still there, so a refused one is turned away before it reaches
  // the defaults and translation goes on with the old server.
  EXPECT_EQ(defaults.stringValue(platform::LibreTranslateService::urlKey), server.baseURL());
  EXPECT_EQ(pane.serverStatusLabel()->text(),
            "The translation server address must start with https://, or with http:// for a server on this "
            "computer (such as http://127.0.0.1:5000/); http://192.168.1.10:5000/ is not allowed.");
  EXPECT_EQ(pane.serverStatusLabel()->tint().role, ui::ColorRole::red);
  // "Check" asks nothing while the address typed is refused.
  QTest::mouseClick(pane.serverCheckButton(), Qt::LeftButton);
  // The stored address still points at this server, so a check that fell back on it instead of the
  // refused text would come here.
  EXPECT_EQ(server.requestsFor("/languages").size(), 0u);
}

TEST(GeneralPane, AUserNameAndPasswordInTheAddressAreKeptButNeverShown) {
  using platform::testing::LoopbackHttpServer;
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  platform::DefaultsStore& defaults = model.preferences().defaults();
  LoopbackHttpServer server;
  const std::string shown = server.baseURL();  // http://127.0.0.1:<port>/
  const std::string stored = "http://user:secret@" + shown.substr(7);
  defaults.set(platform::LibreTranslateService::urlKey, stored);
  GeneralPane pane(model, model.preferences(), {});
  EXPECT_EQ(pane.serverAddressField()->text().toStdString(), shown);

  // Leaving the field as shown keeps the address as stored.
  typeInto(pane.serverAddressField(), QString::fromStdString(shown));
  // What was typed equals the shown form, which lacks the user name and password. Storing it
  // literally would drop them, so the pane has to recognise its own shown text.
  EXPECT_EQ(defaults.stringValue(platform::LibreTranslateService::urlKey), stored);
  QTest::mouseClick(pane.serverCheckButton(), Qt::LeftButton);
  EXPECT_TRUE(setup.rig.settleUntil([&] { return server.requestsFor("/languages").size() == 1; }));
  // The wait goes past the "Asking" text, so that the walk below reads the outcome of the check,
  // the place where an address might be quoted.
  EXPECT_TRUE(setup.rig.settleUntil(
      [&] { return !pane.serverStatusLabel()->text().startsWith(QStringLiteral("Asking")); }));
  for (const QString& text : linux_words::textsOf(pane)) {
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
    // The colon keeps an ordinary sentence with the word "user" in it from failing the test.
    EXPECT_FALSE(text.contains("user:")) << text.toStdString();
  }
}

TEST(GeneralPane, TheApiKeyIsStoredButNeverShown) {
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  GeneralPane pane(model, model.preferences(), {});
  QLineEdit* key = pane.serverKeyField();
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  EXPECT_EQ(key->placeholderText(), "None");
  // The pane itself is never shown, so isVisible would be false for every child. isVisibleTo asks
  // whether the button would appear if the pane did.
  EXPECT_FALSE(pane.serverKeyClearButton()->isVisibleTo(&pane));

  typeInto(key, QStringLiteral("k3y-for-the-server"));
  // The field is emptied once the key is stored, so the placeholder and the clear button are what
  // tell the user that there is one.
  EXPECT_TRUE(key->text().isEmpty());
  EXPECT_EQ(key->placeholderText(), "Stored");
  EXPECT_TRUE(pane.serverKeyClearButton()->isVisibleTo(&pane));
  EXPECT_EQ(pane.serverStatusLabel()->text(), "The API key is stored.");
  // Nowhere in the pane, whatever a user or a screen reader may see.
  for (const QString& text : linux_words::textsOf(pane)) EXPECT_FALSE(text.contains("k3y")) << text.toStdString();

  QTest::mouseClick(pane.serverKeyClearButton(), Qt::LeftButton);
  EXPECT_EQ(key->placeholderText(), "None");
  EXPECT_EQ(pane.serverStatusLabel()->text(), "The API key is removed.");
}

TEST(GeneralPane, CheckSaysWhatTheServerOffers) {
  using platform::testing::LoopbackHttpServer;
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  GeneralPane pane(model, model.preferences(), {});
  LoopbackHttpServer server;
  // The answers are served in turn, one for each check. The first lists Hebrew with English and
  // French, so only Russian is missing; the second has Hebrew merely as a target, which counts as
  // not translating from it at all.
  server.script("/languages",
                {LoopbackHttpServer::Step::serve(R"([{"code":"he","targets":["en","fr"]}])"),
                 LoopbackHttpServer::Step::serve(R"([{"code":"en","targets":["he"]}])")});
  // The text is set without pressing Return, so "Check" itself has to take up what stands in the
  // field.
  pane.serverAddressField()->setText(QString::fromStdString(server.baseURL()));
  // Clicks and waits for the exact sentence; if it never comes, the failure prints the text that
  // stood there instead. Each call uses up one scripted answer, so the order of the calls matters.
  const auto check = [&](const QString& expected) {
    QTest::mouseClick(pane.serverCheckButton(), Qt::LeftButton);
    EXPECT_TRUE(setup.rig.settleUntil([&] { return pane.serverStatusLabel()->text() == expected; }))
        << pane.serverStatusLabel()->text().toStdString();
  };
  check(QStringLiteral("The server translates Hebrew into English and French. Not into Russian."));
  check(QStringLiteral("The server answers, but doesn't translate Hebrew into English, Russian and French. Start "
                       "it with the Hebrew language models."));
  pane.serverAddressField()->setText(QString::fromStdString(LoopbackHttpServer::closedAddress()));
  QTest::mouseClick(pane.serverCheckButton(), Qt::LeftButton);
  // Only the beginning is compared, because the rest of the sentence names an address that is not
  // fixed.
  EXPECT_TRUE(setup.rig.settleUntil(
      [&] { return pane.serverStatusLabel()->text().startsWith("No translation server answers at "); }));
  EXPECT_EQ(pane.serverStatusLabel()->tint().role, ui::ColorRole::red);
}

TEST(SettingsPanes, BuildingAnyPaneSendsNoPreferenceChange) {
  SettingsRig setup;
  Preferences& preferences = setup.rig.preferences;
  // Russian, off and off are not what a fresh rig holds, so a pane that wrote its controls'
  // initial values while being built would change something here.
  preferences.setTargetLanguage(TargetLanguage::russian);
  preferences.setIsEnabled(false);
  preferences.setChecksForUpdates(false);
  AppModel& model = setup.rig.started();

  // Attached after the setup above and the start of the model, so that only what the views do is
  // counted.
  QSignalSpy notices(&preferences, &Preferences::willChange);
  for (const SettingsView::Pane pane : SettingsView::allPanes()) {
    SCOPED_TRACE(SettingsView::rawValue(pane));
    SettingsView view(model, preferences, pane);
    // Clicking every row also builds the panes by switching within one window, not just as the
    // first pane shown.
    for (SidebarRow* row : view.sidebarRows()) row->click();
    // Settling while the view still exists lets work it has put off run, so a late write is
    // counted too.
    setup.rig.settle();
  }
  EXPECT_EQ(notices.size(), 0);
  EXPECT_EQ(preferences.targetLanguage(), TargetLanguage::russian);
  // Reads the raw entry beneath the Preferences object, so a write that went past its signal would
  // show as well.
  EXPECT_EQ(setup.rig.defaults.stringValue("targetLanguage"), "ru");
  EXPECT_FALSE(preferences.isEnabled());
  EXPECT_FALSE(preferences.checksForUpdates());
}

}  // namespace
