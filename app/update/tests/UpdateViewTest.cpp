#include "app/update/UpdateView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QtTest/QTest>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Preferences.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Controls.h"
#include "app/ui/Render.h"
#include "app/ui/Text.h"
#include "app/ui/tests/KitTestSupport.h"
#include "app/update/UpdateSamples.h"
#include "app/update/Updater.h"
#include "app/ui/tests/LinuxWords.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/VirtualTime.h"

namespace {

using State = Updater::State;
using Mode = ui::Appearance::Mode;

const update_samples::Maker kMaker{"www.tavrinlabs.example", "help@tavrinlabs.example"};
const QString kHost = QStringLiteral("updates.tavrinlabs.example");

// The install flow is not what these tests look at: they set the states it
// would go through themselves.
class TestUpdater : public Updater {
 public:
  using Updater::setState;
  using Updater::Updater;
};

Release sampleRelease() { return update_samples::release(kMaker); }

Release releaseWith(std::optional<std::vector<std::string>> notes, std::optional<std::string> page = std::nullopt) {
  Release release = sampleRelease();
  release.notes = std::move(notes);
  release.page = std::move(page);
  return release;
}

// Lets what was posted to the event loop run: queued installs, and the
// removal of the content a rebuild replaced.
void runPosted() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class UpdateViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_testing::ensureApp();
    ui::loadApplicationIcon(std::filesystem::path(HOVRA_SOURCE_DIR) / "app/bundle/Resources/AppIcon.png");
  }

  // The view on the updater in `state`.
  UpdateView& show(const State& state) {
    updater.setState(state);
    auto actions = std::make_unique<UpdaterActions>(updater, preferences, [this](Updater&, const Release& release) {
      installs.push_back(release);
      if (onInstall) onInstall(release);
    });
    view = std::make_unique<UpdateView>(
        updater,
        UpdateView::Services{
            .actions = std::move(actions),
            .openLink = [this](const QUrl& url) {
              opened.push_back(url.toString().toStdString());
              return true;
            },
            .versionText = UpdateView::versionText("1.3", 12),
            .feedHost = kHost,
        },
        [this] { ++closes; });
    return *view;
  }

  ui::Button* buttonTitled(const QString& title) const {
    for (ui::Button* button : view->buttons()) {
      if (button->title() == title) return button;
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
  }

  void press(const QString& title) {
    if (ui::Button* button = buttonTitled(title)) button->click();
    runPosted();
  }

  static std::vector<std::string> titlesOf(const UpdateView& view) {
    std::vector<std::string> titles;
    for (const ui::Button* button : view.buttons()) titles.push_back(button->title().toStdString());
    return titles;
  }

  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  platform::MemoryDefaultsStore defaults;
  Preferences preferences{defaults, std::vector<std::string>{"en-US"}};
  TestUpdater updater{Updater::Environment{
      .preferences = preferences,
      .defaults = defaults,
      .clock = clock,
      .scheduler = scheduler,
      .mainThread = mainThread,
      .feed = {},
      .feedHost = "",
      .running = {12, "1.3"},
      .fetch = [](Updater::FetchDone) {},
  }};
  std::vector<Release> installs;
  std::function<void(const Release&)> onInstall;
  std::vector<std::string> opened;
  int closes = 0;
  std::unique_ptr<UpdateView> view;
};

// Every state of the window speaks of this desktop: no Mac, macOS, Apple,
// menu bar or System Settings, whatever the install or the check said.
TEST_F(UpdateViewTest, NoStateSpeaksOfAMac) {
  const Release release = sampleRelease();
  const std::vector<State> states = {
      State::idle(),
      State::checking(),
      State::upToDate(),
      State::available(release),
      State::downloading(release, 0.4),
      State::installing(release),
      State::failed(failureMessage(UpdateFailure(UpdateError::notGenuine), "help@tavrinlabs.example"), release),
      State::failed(failureMessage(UpdateFailure(UpdateError::replace)), release),
      State::failed("This build of Hovra has no update feed, so it can't look for a newer version."),
  };
  std::vector<std::string> found;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const auto more = linux_words::falseWords(linux_words::textsOf(show(states[i])), "state " + std::to_string(i));
    found.insert(found.end(), more.begin(), more.end());
  }
  EXPECT_EQ(found, std::vector<std::string>{});
}

// What the view shows in each state: the texts, the buttons from left to
// right, the one Return presses, the bar and the notes.
TEST_F(UpdateViewTest, EachStateShowsItsTextsButtonsAndBar) {
  enum class Bar { none, determinate, indeterminate };
  struct Case {
    const char* name;
    State state;
    std::string title;
    std::string subtitle;
    std::vector<std::string> buttons;
    std::optional<std::string> defaultButton;
    Bar bar;
    std::size_t notes;
  };
  const std::string available = "You have version 1.3 (12). Installing takes a few seconds, and Hovra reopens by itself.";
  const std::string checking = "Asking updates.tavrinlabs.example for the newest version.";
  const std::string installMessage = "The download arrived damaged, so nothing was changed. Try again.";
  const std::vector<Case> cases = {
      {"available", State::available(sampleRelease()), "Hovra 0.5 is ready", available,
       {"Skip This Version", "Later", "Install and Reopen"}, "Install and Reopen", Bar::none, 3},
      {"available without notes", State::available(releaseWith(std::nullopt)), "Hovra 0.5 is ready", available,
       {"Skip This Version", "Later", "Install and Reopen"}, "Install and Reopen", Bar::none, 0},
      {"available with no lines of notes", State::available(releaseWith(std::vector<std::string>{})),
       "Hovra 0.5 is ready", available, {"Skip This Version", "Later", "Install and Reopen"}, "Install and Reopen",
       Bar::none, 0},
      {"downloading", State::downloading(sampleRelease(), 0.62), "Downloading Hovra 0.5\u2026",
       "Keep working; this doesn't need you.", {"Hide"}, std::nullopt, Bar::determinate, 0},
      {"installing", State::installing(sampleRelease()), "Installing Hovra 0.5\u2026",
       "Checking that the download is genuine, then swapping it in. Hovra reopens in a moment.", {"Hide"},
       std::nullopt, Bar::indeterminate, 0},
      {"failed with a release and its page", State::failed(installMessage, sampleRelease()),
       "The update didn't go through", installMessage, {"Open the Download Page", "Try Again", "OK"}, "OK",
       Bar::none, 0},
      {"failed with a release without a page", State::failed(installMessage, releaseWith(std::nullopt)),
       "The update didn't go through", installMessage, {"Try Again", "OK"}, "OK", Bar::none, 0},
      {"failed with a page that is not https",
       State::failed(installMessage, releaseWith(std::nullopt, "http://www.tavrinlabs.example/")),
       "The update didn't go through", installMessage, {"Try Again", "OK"}, "OK", Bar::none, 0},
      {"failed without a release", State::failed("Hovra couldn't check for updates."),
       "The update didn't go through", "Hovra couldn't check for updates.", {"OK"}, "OK", Bar::none, 0},
      {"idle", State::idle(), "Checking for updates\u2026", checking, {"Hide"}, std::nullopt, Bar::indeterminate, 0},
      {"checking", State::checking(), "Checking for updates\u2026", checking, {"Hide"}, std::nullopt,
       Bar::indeterminate, 0},
      {"up to date", State::upToDate(), "Hovra is up to date", "Version 1.3 (12) is the newest there is.", {"OK"},
       "OK", Bar::none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateView& shown = show(c.state);
    EXPECT_EQ(shown.width(), 460);
    EXPECT_EQ(shown.title()->text().toStdString(), c.title);
    EXPECT_EQ(shown.subtitle()->text().toStdString(), c.subtitle);
    EXPECT_EQ(titlesOf(shown), c.buttons);
    if (c.defaultButton) {
      ASSERT_NE(shown.defaultButton(), nullptr);
      EXPECT_EQ(shown.defaultButton()->title().toStdString(), *c.defaultButton);
      EXPECT_TRUE(shown.defaultButton()->isDefault());
    } else {
      EXPECT_EQ(shown.defaultButton(), nullptr);
    }
    for (const ui::Button* button : shown.buttons()) {
      EXPECT_EQ(button->isDefault(), button == shown.defaultButton()) << button->title().toStdString();
    }
    switch (c.bar) {
      case Bar::none: EXPECT_EQ(shown.bar(), nullptr); break;
      case Bar::indeterminate:
        ASSERT_NE(shown.bar(), nullptr);
        EXPECT_TRUE(shown.bar()->isIndeterminate());
        break;
      case Bar::determinate:
        ASSERT_NE(shown.bar(), nullptr);
        EXPECT_FALSE(shown.bar()->isIndeterminate());
        EXPECT_EQ(std::lround(100.0 * shown.bar()->value() / shown.bar()->maximum()), 62);
        break;
    }
    EXPECT_EQ(shown.noteLabels().size(), c.notes);
    EXPECT_EQ(shown.notesBox() != nullptr, c.notes > 0);
  }
}

TEST_F(UpdateViewTest, NotesStandInFeedOrderAsPlainText) {
  Release release = releaseWith(std::vector<std::string>{"<b>x</b>", "Second & third", "<a href='https://x'>link</a>"});
  release.version = "<i>9</i>";
  const UpdateView& shown = show(State::available(release));

  ASSERT_EQ(shown.noteLabels().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown.noteLabels()[i]->text().toStdString(), (*release.notes)[i]);
    EXPECT_EQ(shown.noteLabels()[i]->textFormat(), Qt::PlainText);
  }
  EXPECT_EQ(shown.title()->text(), QStringLiteral("Hovra <i>9</i> is ready"));
  EXPECT_EQ(shown.title()->textFormat(), Qt::PlainText);
}

TEST_F(UpdateViewTest, ALongFailureMakesTheViewTallerNeverWider) {
  const int shortHeight = show(State::failed("It failed.")).height();
  std::string message;
  for (int i = 0; i < 30; ++i) message += "This sentence explains at some length what went wrong. ";
  message += std::string(200, 'W');  // one word longer than the line
  const UpdateView& shown = show(State::failed(message));
  EXPECT_EQ(shown.width(), 460);
  EXPECT_GT(shown.height(), shortHeight + 100);
  EXPECT_EQ(shown.subtitle()->text().toStdString(), message);
}

TEST_F(UpdateViewTest, FollowsEveryChangeOfTheState) {
  UpdateView& shown = show(State::checking());
  const Release release = sampleRelease();
  updater.setState(State::available(release));
  EXPECT_EQ(shown.title()->text(), QStringLiteral("Hovra 0.5 is ready"));
  updater.setState(State::downloading(release, 0.1));
  EXPECT_EQ(std::lround(100.0 * shown.bar()->value() / shown.bar()->maximum()), 10);
  updater.setState(State::downloading(release, 0.75));
  EXPECT_EQ(std::lround(100.0 * shown.bar()->value() / shown.bar()->maximum()), 75);
  updater.setState(State::installing(release));
  EXPECT_TRUE(shown.bar()->isIndeterminate());
  updater.setState(State::upToDate());
  EXPECT_EQ(shown.bar(), nullptr);
  EXPECT_EQ(titlesOf(shown), std::vector<std::string>{"OK"});
  runPosted();
  // Only the parts of the state shown are left.
  EXPECT_EQ(shown.findChildren<ui::Button*>().size(), 1);
}

// Each button: what it leaves the state as, the skipped build, whether the
// window closes, the address opened and the installs started.
TEST_F(UpdateViewTest, ButtonsAndTheirEffects) {
  const Release release = sampleRelease();
  const Release withoutPage = releaseWith(sampleRelease().notes);
  const std::string message = "The download arrived damaged, so nothing was changed. Try again.";
  struct Case {
    State state;
    const char* button;
    State after;
    std::int64_t skipped;
    int closes;
    std::vector<std::string> opened;
    std::size_t installs;
  };
  const std::vector<Case> cases = {
      {State::available(release), "Skip This Version", State::available(release), 6, 1, {}, 0},
      {State::available(release), "Later", State::available(release), 0, 1, {}, 0},
      {State::available(release), "Install and Reopen", State::available(release), 0, 0, {}, 1},
      {State::downloading(release, 0.3), "Hide", State::downloading(release, 0.3), 0, 1, {}, 0},
      {State::installing(release), "Hide", State::installing(release), 0, 1, {}, 0},
      {State::checking(), "Hide", State::checking(), 0, 1, {}, 0},
      {State::idle(), "Hide", State::idle(), 0, 1, {}, 0},
      {State::failed(message, release), "Open the Download Page", State::available(release), 0, 1,
       {"https://www.tavrinlabs.example/"}, 0},
      {State::failed(message, withoutPage), "Try Again", State::failed(message, withoutPage), 0, 0, {}, 1},
      {State::failed(message, release), "OK", State::available(release), 0, 1, {}, 0},
      {State::failed("Hovra couldn't check for updates."), "OK", State::idle(), 0, 1, {}, 0},
      {State::upToDate(), "OK", State::idle(), 0, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    preferences.setSkippedBuild(0);
    installs.clear();
    opened.clear();
    closes = 0;
    show(c.state);
    press(QString::fromUtf8(c.button));
    EXPECT_EQ(updater.state(), c.after);
    EXPECT_EQ(preferences.skippedBuild(), c.skipped);
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(opened, c.opened);
    ASSERT_EQ(installs.size(), c.installs);
    if (c.installs > 0) {
      EXPECT_EQ(installs.front(), c.after.is<State::Failed>() ? withoutPage : release);
    }
  }
}

TEST_F(UpdateViewTest, TwoQuickPressesStartOneInstall) {
  // As the install flow does: the download starts at once.
  onInstall = [this](const Release& release) { updater.setState(State::downloading(release, 0)); };
  for (const char* how : {"clicks", "Return keys"}) {
    SCOPED_TRACE(how);
    installs.clear();
    UpdateView& shown = show(State::available(sampleRelease()));
    ui::Button* install = buttonTitled(QStringLiteral("Install and Reopen"));
    ASSERT_NE(install, nullptr);
    for (int press = 0; press < 2; ++press) {
      if (std::string_view(how) == "clicks") {
        install->click();
      } else {
        QTest::keyClick(&shown, Qt::Key_Return);
      }
    }
    runPosted();
    EXPECT_EQ(installs.size(), 1u);
    EXPECT_EQ(titlesOf(shown), std::vector<std::string>{"Hide"});
  }
}

TEST_F(UpdateViewTest, AnInstallThatChangesNothingGivesTheButtonsBack) {
  UpdateView& shown = show(State::available(sampleRelease()));
  press(QStringLiteral("Install and Reopen"));
  ASSERT_EQ(installs.size(), 1u);
  for (const ui::Button* button : shown.buttons()) EXPECT_TRUE(button->isEnabled()) << button->title().toStdString();
  press(QStringLiteral("Install and Reopen"));
  EXPECT_EQ(installs.size(), 2u);
}

TEST_F(UpdateViewTest, ReturnPressesTheDefaultButtonWhereverTheFocusIs) {
  UpdateView& shown = show(State::upToDate());
  QTest::keyClick(&shown, Qt::Key_Return);
  runPosted();
  EXPECT_EQ(updater.state(), State::idle());
  EXPECT_EQ(closes, 1);

  // From another button, with the keypad's Enter.
  show(State::failed("It failed.", sampleRelease()));
  QTest::keyClick(buttonTitled(QStringLiteral("Try Again")), Qt::Key_Enter, Qt::KeypadModifier);
  runPosted();
  EXPECT_EQ(updater.state(), State::available(sampleRelease()));
  EXPECT_TRUE(installs.empty());

  // Nothing happens where no button is the default.
  closes = 0;
  QTest::keyClick(&show(State::downloading(sampleRelease(), 0.5)), Qt::Key_Return);
  runPosted();
  EXPECT_EQ(closes, 0);
}

TEST_F(UpdateViewTest, WithoutAFeedHostTheCheckingLineStillReads) {
  updater.setState(State::checking());
  UpdateView shown(updater,
                   UpdateView::Services{.actions = std::make_unique<UpdaterActions>(updater, preferences),
                                        .openLink = {},
                                        .versionText = UpdateView::versionText("1.3", 12),
                                        .feedHost = {}},
                   {});
  EXPECT_EQ(shown.subtitle()->text(), QStringLiteral("Asking the update server for the newest version."));
}

// Renders of the sample states, in light and dark, for a person to look at.
TEST_F(UpdateViewTest, RendersEveryState) {
  kit_testing::AppearanceScope keep;
  std::string longMessage;
  for (int i = 0; i < 6; ++i) longMessage += "The disk that holds Hovra was taken away while the new version was copied. ";
  struct Sample {
    const char* name;
    State state;
  };
  const std::vector<Sample> samples = {
      {"update", update_samples::state("update", kMaker)},
      {"update-downloading", update_samples::state("update-downloading", kMaker)},
      {"update-current", update_samples::state("update-current", kMaker)},
      {"update-failed", update_samples::state("update-failed", kMaker)},
      {"update-installing", State::installing(sampleRelease())},
      {"update-checking", State::checking()},
      {"update-failed-check", State::failed("Hovra couldn't check for updates. Check the internet connection, and "
                                            "any firewall that may be holding Hovra back, then try again.")},
      {"update-failed-long", State::failed(longMessage, releaseWith(std::nullopt))},
      {"update-no-notes", State::available(releaseWith(std::nullopt))},
  };
  for (const Mode mode : {Mode::light, Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    for (const Sample& sample : samples) {
      SCOPED_TRACE(sample.name);
      UpdateView& shown = show(sample.state);
      const std::string file = std::string(sample.name) + (mode == Mode::dark ? "-dark" : "-light") + ".png";
      const auto size = ui::renderToPng(shown, kit_testing::rendersFolder() / file);
      ASSERT_TRUE(size) << size.error();
      EXPECT_EQ(size->width(), 460);
      EXPECT_EQ(size->height(), shown.height());
      // The buttons stand inside the margins, the last one at the trailing one.
      ASSERT_FALSE(shown.buttons().empty());
      const ui::Button* last = shown.buttons().back();
      EXPECT_EQ(last->mapTo(&shown, QPoint(last->width(), 0)).x(), 460 - 24);
      EXPECT_GE(shown.buttons().front()->mapTo(&shown, QPoint(0, 0)).x(), 24);
      EXPECT_EQ(shown.title()->mapTo(&shown, QPoint(0, 0)).y(), 36);
    }
  }
}

TEST(UpdateSamples, NamesPickTheirStates) {
  const update_samples::Maker maker{"www.tavrinlabs.example", "help@tavrinlabs.example"};
  const Release release = update_samples::release(maker);
  EXPECT_EQ(release.url, "https://www.tavrinlabs.example/get/hovra/Hovra-0.5.dmg");
  EXPECT_EQ(release.page, "https://www.tavrinlabs.example/");
  struct Case {
    const char* name;
    State state;
  };
  const std::vector<Case> cases = {
      {"update-downloading", State::downloading(release, 0.62)},
      {"update-current", State::upToDate()},
      {"update-failed",
       State::failed("The download did not pass Hovra's checks that it really comes from Tavrin Labs, so nothing "
                     "was changed. Please tell help@tavrinlabs.example.",
                     release)},
      {"update", State::available(release)},
      {"update-x", State::available(release)},
      {"updates", State::available(release)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(update_samples::state(c.name, maker), c.state);
  }
}

}  // namespace
