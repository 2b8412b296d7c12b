// The About pane and the acknowledgements: the update row's text, the
// support mail, the version texts from Info.plist, "Check Now…", the sheet,
// the links, and renders in light and dark.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTest>
#include <QUrlQuery>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/AboutPane.h"
#include "app/settings/AcknowledgementsView.h"
#include "app/settings/LinkText.h"
#include "app/settings/tests/PaneTestSupport.h"
#include "platform/MakerSettings.h"
#include "app/tests/AppModelRig.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Form.h"
#include "app/ui/Render.h"
#include "ocr/tests/StoreTestFolder.h"
#include "platform/sim/SimLinkOpener.h"
#include "platform/translation/LibreTranslateService.h"

namespace {

using namespace std::chrono_literals;
using kit_testing::AppearanceScope;
using pane_testing::buttonTitles;
using pane_testing::onlyButton;
using pane_testing::SimUpdateStatus;
using Kind = UpdateStatus::State::Kind;
using ocr::testing::StoreTestFolder;

ui::Formats english() { return ui::Formats("en_US", "UTC"); }

const std::filesystem::path kSource(HOVRA_SOURCE_DIR);

std::string plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
         "</dict>\n</plist>\n";
}

const std::string kFullPlist = plist(
    "<key>CFBundleShortVersionString</key><string>1.4</string>\n"
    "<key>CFBundleVersion</key><string>27</string>\n"
    "<key>NSHumanReadableCopyright</key><string>Copyright © 2026 Tavrin Labs. All rights reserved.</string>\n");

// --- the update row --------------------------------------------------------------

TEST(AboutPane, UpdatesTextFollowsTheStateAndTheLastCheck) {
  kit_testing::ensureApp();
  platform::sim::VirtualClock clock;
  const platform::WallTime now = clock.wallNow();
  const std::string ready = "Version 1.5 is ready to install.";
  struct Case {
    const char* name;
    UpdateStatus::State state;
    const char* neverChecked;
    const char* checkedYesterday;
  };
  const Case cases[] = {
      {"available", {Kind::available, "1.5"}, ready.c_str(), ready.c_str()},
      {"downloading", {Kind::downloading, "1.5"}, ready.c_str(), ready.c_str()},
      {"installing", {Kind::installing, "1.5"}, ready.c_str(), ready.c_str()},
      // An install of a known release that failed can be tried again.
      {"failed with a release", {Kind::failed, "1.5"}, ready.c_str(), ready.c_str()},
      {"failed check", {Kind::failed, std::nullopt}, "Not checked yet.", "Up to date when last checked, yesterday."},
      {"idle", {Kind::idle, std::nullopt}, "Not checked yet.", "Up to date when last checked, yesterday."},
      {"checking", {Kind::checking, std::nullopt}, "Checking…", "Checking…"},
      {"up to date", {Kind::upToDate, std::nullopt}, "Not checked yet.", "Up to date when last checked, yesterday."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AboutPane::updatesText(c.state, std::nullopt, now, english()), c.neverChecked);
    EXPECT_EQ(AboutPane::updatesText(c.state, now - 24h, now, english()), c.checkedYesterday);
  }
}

TEST(UpdaterStatus, ReportsTheUpdatersStateAndItsChanges) {
  model_testing::ModelRig rig;
  UpdaterStatus status(rig.updater);
  int changes = 0;
  QObject::connect(&status, &UpdateStatus::changed, [&] { ++changes; });
  EXPECT_EQ(status.state(), (UpdateStatus::State{Kind::idle, std::nullopt}));
  EXPECT_EQ(status.lastChecked(), std::nullopt);

  status.check(true);
  EXPECT_EQ(status.state(), (UpdateStatus::State{Kind::checking, std::nullopt}));
  ASSERT_EQ(rig.fetches.size(), 1u);
  Release release;
  release.version = "1.5";
  release.build = 99;
  release.url = "https://example.org/Hovra.zip";
  release.sha256 = std::string(64, 'a');
  rig.fetches.front()(release);
  rig.settle();
  EXPECT_EQ(status.state(), (UpdateStatus::State{Kind::available, "1.5"}));
  EXPECT_EQ(status.lastChecked(), rig.clock.wallNow());
  EXPECT_GE(changes, 3) << "checking, available, and the time of the check";
}

// --- the support mail and the version texts -----------------------------------------

TEST(AboutPane, SupportMailCarriesTheVersionsInItsSubject) {
  kit_testing::ensureApp();
  const QUrl url = AboutPane::supportMailURL({"1.4", "27", ""}, {27, 2, 0}, "help@example.org");
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(), "help@example.org");
  EXPECT_EQ(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded), "Hovra 1.4 (27), system 27.2.0");
  const QString encoded = url.toString(QUrl::FullyEncoded);
  EXPECT_TRUE(encoded.startsWith("mailto:help@example.org?subject=Hovra%201.4%20")) << encoded.toStdString();
  EXPECT_FALSE(encoded.contains(' '));

  // Whatever the version texts hold stays inside the subject.
  const QUrl odd = AboutPane::supportMailURL({"1.4&cc=x@y", "27#2", ""}, {26, 4, 1}, "help@example.org");
  const QUrlQuery query(odd);
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Hovra 1.4&cc=x@y (27#2), system 26.4.1");
  EXPECT_FALSE(query.hasQueryItem("cc"));
  EXPECT_TRUE(platform::LinkOpener::isOpenable(odd.toString(QUrl::FullyEncoded).toStdString()));
}

TEST(AboutPane, BundleInfoReadsOnlyTextValues) {
  StoreTestFolder folder;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    AboutPane::BundleInfo expected;
    const char* versionLine;
  };
  const Case cases[] = {
      {"complete", kFullPlist, {"1.4", "27", "Copyright © 2026 Tavrin Labs. All rights reserved."}, "Version 1.4 (27)"},
      {"missing file", std::nullopt, {}, "Version  ()"},
      {"malformed", "<plist><dict><key>CFBundleVersion</key><string>27</dict>", {}, "Version  ()"},
      {"not text",
       plist("<key>CFBundleShortVersionString</key><integer>14</integer>\n"
             "<key>CFBundleVersion</key><array><string>27</string></array>\n"
             "<key>NSHumanReadableCopyright</key><string>Tavrin</string>\n"),
       {"", "", "Tavrin"},
       "Version  ()"},
      {"missing keys", plist("<key>CFBundleName</key><string>Hovra</string>\n"), {}, "Version  ()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder.path() / (std::string(c.name) + ".plist");
    if (c.content) StoreTestFolder::writeText(file, *c.content);
    const AboutPane::BundleInfo info = AboutPane::bundleInfo(file);
    EXPECT_EQ(info, c.expected);
    EXPECT_EQ(AboutPane::versionLine(info), QString::fromUtf8(c.versionLine));
  }
}

// --- the pane in a window -------------------------------------------------------------

struct AboutRig {
  AboutRig() {
    ui::loadApplicationIcon(kSource / "app/bundle/Resources/AppIcon.png");
    StoreTestFolder::writeText(infoPlist, kFullPlist);
    model.make();
  }

  std::unique_ptr<AboutPane> makePane() {
    return std::make_unique<AboutPane>(*model.model, updates, links, model.clock,
                                       AboutPane::Sources{.infoPlist = infoPlist,
                                                          .logo = kSource / "app/bundle/Resources/TavrinLogo.png",
                                                          .system = {27, 2, 0},
                                                          .formats = english()});
  }

  model_testing::ModelRig model;
  SimUpdateStatus updates;
  platform::sim::SimLinkOpener links;
  StoreTestFolder folder;
  std::filesystem::path infoPlist = folder.path() / "Info.plist";
};

// A settings window's stand-in: panes on a stack, one shown at a time.
struct PaneWindow {
  explicit PaneWindow(std::unique_ptr<QWidget> pane) {
    window.setFixedWidth(560);
    aboutPage = pane.get();
    window.addWidget(pane.release());
    window.addWidget(otherPage);
    window.setCurrentWidget(aboutPage);
    window.show();
    QCoreApplication::processEvents();
  }
  QStackedWidget window;
  QWidget* aboutPage;
  QWidget* otherPage = new QWidget;
};

ui::Row* rowTitled(const QWidget& root, const QString& title) {
  for (ui::Row* row : root.findChildren<ui::Row*>()) {
    if (row->title() == title) return row;
  }
  ADD_FAILURE() << "no row " << title.toStdString();
  return nullptr;
}

TEST(AboutPane, ShowsTheVersionTextsAndFollowsTheUpdater) {
  AboutRig rig;
  auto pane = rig.makePane();
  auto* version = pane->findChild<ui::Label*>("version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), "Version 1.4 (27)");
  EXPECT_TRUE(version->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(pane->findChild<ui::Label*>("copyright")->text(), "Copyright © 2026 Tavrin Labs. All rights reserved.");
  ui::Row* updates = rowTitled(*pane, "Updates");
  ASSERT_NE(updates, nullptr);
  EXPECT_EQ(updates->subtitle(), "Not checked yet.");
  rig.updates.set({Kind::checking, std::nullopt}, std::nullopt);
  EXPECT_EQ(updates->subtitle(), "Checking…");
  rig.updates.set({Kind::upToDate, std::nullopt}, rig.model.clock.wallNow() - 24h);
  EXPECT_EQ(updates->subtitle(), "Up to date when last checked, yesterday.");

  // Read again each time it is drawn.
  StoreTestFolder::writeText(rig.infoPlist, plist("<key>CFBundleShortVersionString</key><string>1.5</string>\n"));
  pane->redraw();
  EXPECT_EQ(version->text(), "Version 1.5 ()");

  auto* hebrew = pane->findChild<ui::Label*>("hebrewTagline");
  ASSERT_NE(hebrew, nullptr);
  EXPECT_EQ(hebrew->text(), QStringLiteral("\u200Fמה זה? עכשיו יודעים."));
  EXPECT_EQ(hebrew->textFormat(), Qt::PlainText);

  auto* logo = pane->findChild<QWidget*>("logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->height(), 54);
  EXPECT_EQ(logo->accessibleName(), "Tavrin Labs");
}

// A row whose value this build does not set is left out rather than shown
// blank, and the note on where the Hebrew goes names the server in use.
TEST(AboutPane, LeavesOutContactRowsThisBuildDoesNotSet) {
  AboutRig rig;
  auto pane = rig.makePane();
  const bool hasEmail = !platform::maker::supportEmail().empty();
  const bool hasWebsite = !platform::maker::webHost().empty();
  bool supportRow = false;
  bool websiteRow = false;
  for (const ui::Row* row : pane->findChildren<ui::Row*>()) {
    supportRow = supportRow || row->title() == "Support";
    websiteRow = websiteRow || row->title() == "Website";
  }
  EXPECT_EQ(supportRow, hasEmail);
  EXPECT_EQ(websiteRow, hasWebsite);
  EXPECT_EQ(pane->findChild<QWidget*>("supportLink") != nullptr, hasEmail);

  bool privacy = false;
  for (const ui::Label* label : pane->findChildren<ui::Label*>()) {
    privacy = privacy || label->text() == AboutPane::privacyNote("http://127.0.0.1:5000/");
  }
  EXPECT_TRUE(privacy);
}

// The note names the address in use without a user name or password, and
// says so when the address set is refused instead of naming it as the place
// the Hebrew goes.
TEST(AboutPane, ThePrivacyNoteNamesTheAddressInUseWithoutCredentials) {
  struct Case {
    const char* stored;
    QString note;
  };
  const std::vector<Case> cases = {
      {"http://user:secret@127.0.0.1:5100/",
       "Pictures are read on this computer, and the Hebrew you point at goes only to the translation server at "
       "http://127.0.0.1:5100/. Nothing else leaves this computer."},
      {"http://user:secret@remote.example/",
       "Pictures are read on this computer. The translation server address set, http://remote.example/, is "
       "refused, so no server is in use: the Hebrew you point at is sent nowhere until another address is set "
       "in General. Nothing else leaves this computer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AboutRig rig;
    rig.model.model->preferences().defaults().set(platform::LibreTranslateService::urlKey, std::string(c.stored));
    auto pane = rig.makePane();
    bool found = false;
    for (const ui::Label* label : pane->findChildren<ui::Label*>()) {
      found = found || label->text() == c.note;
      EXPECT_FALSE(label->text().contains(QStringLiteral("secret"))) << label->text().toStdString();
    }
    EXPECT_TRUE(found);
  }
}

// A build without an update feed offers no check: no row, no button.
TEST(AboutPane, WithoutAnUpdateFeedThereIsNoUpdatesRow) {
  for (const bool feed : {true, false}) {
    SCOPED_TRACE(feed ? "with a feed" : "without one");
    AboutRig rig;
    rig.updates.feed = feed;
    auto pane = rig.makePane();
    bool updatesRow = false;
    for (const ui::Row* row : pane->findChildren<ui::Row*>()) updatesRow = updatesRow || row->title() == "Updates";
    EXPECT_EQ(updatesRow, feed);
    bool checkNow = false;
    for (const ui::Button* button : pane->findChildren<ui::Button*>())
      checkNow = checkNow || button->title() == "Check Now…";
    EXPECT_EQ(checkNow, feed);
    pane->show();  // drawing the pane asks nothing of a row that is not there
    rig.updates.set({UpdateStatus::State::Kind::checking, std::nullopt}, std::nullopt);
  }
}

TEST(AboutPane, CheckNowOpensTheUpdateWindowThenChecks) {
  AboutRig rig;
  auto pane = rig.makePane();
  bool windowUpFirst = false;
  rig.updates.onCheck = [&] {
    QWidget* window = rig.model.model->updateWindow();
    windowUpFirst = window != nullptr && window->isVisible();
  };
  onlyButton(*pane, QStringLiteral("Check Now…"))->click();
  EXPECT_EQ(rig.updates.checks, std::vector<bool>{true});
  EXPECT_TRUE(windowUpFirst);
  QWidget* window = rig.model.model->updateWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->testAttribute(Qt::WA_ShowWithoutActivating)) << "brought forward with activation";
}

TEST(AboutPane, TheAcknowledgementsSheetOpensAndCloses) {
  AboutRig rig;
  PaneWindow window(rig.makePane());
  auto& pane = *static_cast<AboutPane*>(window.aboutPage);
  EXPECT_FALSE(pane.showsAcknowledgements());

  const auto openSheet = [&]() -> QDialog* {
    onlyButton(pane, QStringLiteral("Show…"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.showsAcknowledgements());
    QDialog* sheet = pane.acknowledgementsSheet();
    EXPECT_NE(sheet, nullptr);
    if (sheet == nullptr) return nullptr;
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window.window);
    return sheet;
  };
  const auto expectClosed = [&] {
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.showsAcknowledgements());
    EXPECT_EQ(pane.acknowledgementsSheet(), nullptr);
  };

  QDialog* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto* view = sheet->findChild<AcknowledgementsView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->width(), 500);
  EXPECT_TRUE(view->doneButton()->isDefault());
  view->doneButton()->click();
  expectClosed();

  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet, key);
    expectClosed();
  }

  // Another pane, or another window, starts with it closed.
  openSheet();
  window.window.setCurrentWidget(window.otherPage);
  expectClosed();
  window.window.setCurrentWidget(window.aboutPage);
  QCoreApplication::processEvents();
  EXPECT_FALSE(pane.showsAcknowledgements());
  auto fresh = rig.makePane();
  EXPECT_FALSE(fresh->showsAcknowledgements());
}

TEST(AcknowledgementsView, ListsFiveCreditsWithFourDividers) {
  kit_testing::ensureApp();
  platform::sim::SimLinkOpener links;
  int closes = 0;
  AcknowledgementsView view(links, [&] { ++closes; });
  const auto entries = view.findChildren<QWidget*>("credit");
  ASSERT_EQ(entries.size(), 5);
  EXPECT_EQ(view.findChildren<QWidget*>("divider").size(), 4);
  const auto& credits = AboutDetails::credits();
  ASSERT_EQ(credits.size(), 5u);
  std::vector<std::string> names;
  for (const auto& credit : credits) names.push_back(credit.name);
  EXPECT_EQ(names, (std::vector<std::string>{"paddleocr-hebrew", "PaddleOCR", "ONNX Runtime",
                                             "Atkinson Hyperlegible Next", "Frank Ruhl Libre"}));
  EXPECT_EQ(credits.front().licence, "Apache-2.0");

  // A name with an address opens it; the model repository's address is not
  // set in this build, so its name is plain text.
  onlyButton(view, QStringLiteral("ONNX Runtime"))->click();
  EXPECT_EQ(links.opened(), std::vector<std::string>{"https://github.com/microsoft/onnxruntime"});
  EXPECT_TRUE(pane_testing::visibleButtons(view, QStringLiteral("paddleocr-hebrew")).empty());
  view.doneButton()->click();
  EXPECT_EQ(closes, 1);
}

TEST(LinkText, IsALinkOnlyWithAnAddress) {
  kit_testing::ensureApp();
  platform::sim::SimLinkOpener links;
  std::unique_ptr<QWidget> withAddress(makeLinkText("example.org", "https://example.org", links, ui::text::body()));
  auto* link = qobject_cast<ui::Button*>(withAddress.get());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->kind(), ui::Button::Kind::link);
  link->click();
  EXPECT_EQ(links.opened(), std::vector<std::string>{"https://example.org"});

  std::unique_ptr<QWidget> without(makeLinkText("example.org", "", links, ui::text::body()));
  EXPECT_EQ(qobject_cast<ui::Button*>(without.get()), nullptr);
  auto* plain = qobject_cast<ui::Label*>(without.get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->text(), "example.org");

  // An address the opener refuses is never handed on.
  links.clear();
  std::unique_ptr<QWidget> local(makeLinkText("files", "file:///etc/passwd", links, ui::text::body()));
  qobject_cast<ui::Button*>(local.get())->click();
  EXPECT_TRUE(links.opened().empty());
}

// --- renders ---------------------------------------------------------------------------

const char* modeName(ui::Appearance::Mode mode) { return mode == ui::Appearance::Mode::dark ? "dark" : "light"; }

TEST(AboutPane, RendersInLightAndDark) {
  AppearanceScope keepAppearance;
  AboutRig rig;
  rig.updates.set({Kind::upToDate, std::nullopt}, rig.model.clock.wallNow() - 24h);
  auto pane = rig.makePane();
  pane->setFixedWidth(560);
  pane->setFixedHeight(pane->sizeHint().height());
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    const auto size = ui::renderToPng(*pane, kit_testing::rendersFolder() /
                                                 (std::string("about-pane-") + modeName(mode) + ".png"));
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(size->width(), 560);
    EXPECT_EQ(pane->findChild<ui::Label*>("version")->text(), "Version 1.4 (27)");
    EXPECT_EQ(rowTitled(*pane, "Updates")->subtitle(), "Up to date when last checked, yesterday.");
    // The maker's line is inside the picture.
    const auto* copyright = pane->findChild<ui::Label*>("copyright");
    EXPECT_LE(copyright->mapTo(pane.get(), QPoint(0, copyright->height())).y(), pane->height());
  }
}

// A build without a feed, with a refused address edited into the defaults:
// no updates row, and the note says nothing is sent.
TEST(AboutPane, RendersWithoutAFeedAndWithARefusedAddress) {
  AppearanceScope keepAppearance;
  AboutRig rig;
  rig.updates.feed = false;
  rig.model.model->preferences().defaults().set(platform::LibreTranslateService::urlKey,
                                                std::string("http://user:secret@remote.example/"));
  auto pane = rig.makePane();
  pane->setFixedWidth(560);
  pane->setFixedHeight(pane->sizeHint().height());
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    const auto size = ui::renderToPng(*pane, kit_testing::rendersFolder() /
                                                 (std::string("about-pane-no-feed-refused-") + modeName(mode) + ".png"));
    ASSERT_TRUE(size.has_value()) << size.error();
    const auto* copyright = pane->findChild<ui::Label*>("copyright");
    EXPECT_LE(copyright->mapTo(pane.get(), QPoint(0, copyright->height())).y(), pane->height());
  }
}

TEST(AcknowledgementsView, RendersInLightAndDark) {
  AppearanceScope keepAppearance;
  AboutRig rig;
  PaneWindow window(rig.makePane());
  auto& pane = *static_cast<AboutPane*>(window.aboutPage);
  pane.showAcknowledgements();
  QCoreApplication::processEvents();
  QDialog* sheet = pane.acknowledgementsSheet();
  ASSERT_NE(sheet, nullptr);
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    const auto size = ui::renderToPng(*sheet, kit_testing::rendersFolder() /
                                                 (std::string("acknowledgements-") + modeName(mode) + ".png"));
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(size->width(), 500);
    auto* view = sheet->findChild<AcknowledgementsView*>();
    EXPECT_EQ(view->findChildren<QWidget*>("credit").size(), 5);
    const ui::Button* done = view->doneButton();
    EXPECT_TRUE(done->isDefault());
    EXPECT_LE(done->mapTo(sheet, QPoint(0, done->height())).y(), size->height());
  }
}

}  // namespace
