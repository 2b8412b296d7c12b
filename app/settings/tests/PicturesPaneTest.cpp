// The Pictures pane over a model library on a temporary store: the rows by
// state, the buttons' effects on the library, the permission row, and
// renders in light and dark.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

#include <QApplication>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/PicturesPane.h"
#include "app/settings/tests/PaneTestSupport.h"
#include "app/tests/PermissionRepairMachine.h"
#include "app/ui/Form.h"
#include "app/ui/Render.h"
#include "platform/testing/LoopbackHttpServer.h"

namespace {

using kit_testing::AppearanceScope;
using pane_testing::buttonTitles;
using pane_testing::labelText;
using pane_testing::LibraryRig;
using pane_testing::onlyButton;
using pane_testing::visibleButtons;
using platform::testing::LoopbackHttpServer;
using State = PictureModelLibrary::State;
using Step = LoopbackHttpServer::Step;

// The copy keeps the catalog's order, and tests index into it: position 0 is Accurate, 1 is
// Compact and 2 is Quick. A change of order there would make those tests script the wrong model's
// files.
std::vector<ocr::OCRModel> catalog() {
  const auto models = ocr::OCRModelCatalog::models();
  return {models.begin(), models.end()};
}

// The catalog's models with digests filled in, so that a store whose base
// address is a test server downloads them (the build's catalog names none).
std::vector<ocr::OCRModel> downloadableCatalog() {
  // Works on copies, so the catalog that accurate(), compact() and quick() refer to keeps its own
  // digests.
  std::vector<ocr::OCRModel> models = catalog();
  for (ocr::OCRModel& model : models) {
    // The list holds pointers so that the assignment reaches the model itself; a list of the files
    // would fill in temporary copies. The value is 64 letters because a SHA-256 digest in
    // hexadecimal has that length. Tests that use it end their downloads before a whole file has
    // to match it.
    for (ocr::OCRModelFile* file : {&model.detector, &model.recognizer, &model.charset}) {
      file->sha256 = std::string(64, 'a');
    }
  }
  return models;
}

// These are the catalog's own entries. PaneRig::row matches by id alone, so they also find the
// rows of models from downloadableCatalog(), whose digests differ.
const ocr::OCRModel& accurate() { return ocr::OCRModelCatalog::accurate(); }
const ocr::OCRModel& compact() { return ocr::OCRModelCatalog::compact(); }
const ocr::OCRModel& quick() { return ocr::OCRModelCatalog::quick(); }

// Locale and time zone are fixed so that the expected sizes and texts do not depend on the machine
// that runs the tests.
ui::Formats english() { return ui::Formats("en_US", "UTC"); }

// A pane in the settings window's 560-point column.
struct PaneRig {
  // Builds the store and its surroundings but neither library nor pane. A test can therefore
  // install files or set preferences first, and open() then starts from that state.
  explicit PaneRig(std::vector<ocr::OCRModel> models = catalog(), ocr::OCRModelStore::DownloadSettings settings = {})
      : rig(std::move(models), std::move(settings)) {}

  // Makes the library first, because the pane is given a reference to it. Call it once per rig: a
  // second call would replace the library while the earlier pane, built on the old one, still
  // exists.
  PicturesPane& open() {
    rig.open();
    pane = std::make_unique<PicturesPane>(rig.preferences, *rig.library, rig.capture, english());
    pane->setFixedWidth(560);
    pane->resize(560, 720);
    return *pane;
  }

  // The pane's row of the model, as drawn now.
  ModelRow* row(const ocr::OCRModel& model) const {
    // The pane need not be shown for this: isVisibleTo asks whether the row would be visible if
    // the pane were. Tests fetch the row anew after a state change instead of keeping an earlier
    // pointer.
    for (ModelRow* row : pane->findChildren<ModelRow*>()) {
      if (row->isVisibleTo(pane.get()) && row->model().id == model.id) return row;
    }
    // Records the failure and carries on, so the caller gets null and has to check it before use.
    ADD_FAILURE() << "no row for " << model.id;
    return nullptr;
  }

  // Clicks a button of the row, found by title or accessible name.
  void press(const ocr::OCRModel& model, const QString& button) {
    // The search is limited to one row because several rows can offer the same title, such as
    // "Download". A failed assertion here leaves only this function; the test that called it goes
    // on.
    ModelRow* found = row(model);
    ASSERT_NE(found, nullptr);
    ui::Button* target = onlyButton(*found, button);
    ASSERT_NE(target, nullptr);
    target->click();
    // Lets queued events run, so that the row a test looks up next reflects the click.
    QCoreApplication::processEvents();
  }

  // Declared before the pane and so destroyed after it: the preferences, library and capture that
  // the pane was given outlive it.
  LibraryRig rig;
  std::unique_ptr<PicturesPane> pane;
};

// --- rows by state -------------------------------------------------------------

TEST(ModelRow, ShowsTheControlsOfItsState) {
  kit_testing::ensureApp();
  LibraryRig rig(catalog());
  PictureModelLibrary& library = rig.open();
  // The state and the in-use flag go straight to the row's constructor. This way each state can be
  // drawn without bringing the library into it, including a download at exactly 0 or 1.
  struct Case {
    const char* name;
    State state;
    bool inUse;
    std::vector<std::string> buttons;
    const char* percent;
  };
  // What the row of the default model shows beside its name.
  const QString accurateSize = QString::fromStdString(english().byteCount(accurate().totalBytes()));
  // Nothing is in the store: every state but downloaded shows the whole
  // model as still to fetch, and so does a downloaded one (its total).
  const Case cases[] = {
      {"not downloaded", State::notDownloaded(), false, {"Download"}, "<none>"},
      {"starting", State::downloading(0), false, {"Stop downloading Accurate"}, "0%"},
      {"under way", State::downloading(0.423), false, {"Stop downloading Accurate"}, "42%"},
      {"at the end", State::downloading(1), false, {"Stop downloading Accurate"}, "100%"},
      {"in use", State::downloaded(), true, {"Remove Accurate"}, "<none>"},
      {"not in use", State::downloaded(), false, {"Use", "Remove Accurate"}, "<none>"},
      {"failed", State::failed("It broke."), false, {"Try Again"}, "<none>"},
  };
  // For "under way", the fraction 0.423 must read "42%", the bar must hold 0.423 unrounded, and
  // the only button must be the one that stops the download.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelRow row(accurate(), c.state, c.inUse, library, english());
    EXPECT_EQ(buttonTitles(row), c.buttons);
    EXPECT_EQ(labelText(row, "percent"), QString::fromUtf8(c.percent));
    EXPECT_EQ(labelText(row, "size"), accurateSize);
    EXPECT_EQ(row.findChild<InUseSign*>() != nullptr, c.inUse);
    EXPECT_NE(row.findChild<ui::Tag*>("recommended"), nullptr) << "the default model is recommended";
    EXPECT_EQ(labelText(row, "failure"), c.state.kind == State::Kind::failed ? "It broke." : "<none>");
    // A row may lack a bar only when it is not downloading; the other branch keeps a missing bar
    // from passing unnoticed.
    if (auto* bar = row.findChild<ui::ProgressBar*>()) {
      EXPECT_DOUBLE_EQ(bar->fraction(), c.state.fraction);
      EXPECT_EQ(bar->width(), 84);
    } else {
      EXPECT_NE(c.state.kind, State::Kind::downloading);
    }

    // The same state on a model that is not the default, to show that the tag depends on the model
    // and not on the state.
    ModelRow other(quick(), c.state, c.inUse, library, english());
    EXPECT_EQ(other.findChild<ui::Tag*>("recommended"), nullptr) << "only the default model is recommended";
  }
}

// These buttons have no title, so onlyButton finds them by accessible name. That name includes the
// model, which tells the buttons of different rows apart. Two rows are needed because stopping and
// removing belong to different states.
TEST(ModelRow, SymbolButtonsCarryTheirHelpTags) {
  kit_testing::ensureApp();
  LibraryRig rig(catalog());
  PictureModelLibrary& library = rig.open();
  ModelRow downloading(compact(), State::downloading(0.5), false, library, english());
  ui::Button* stop = onlyButton(downloading, QStringLiteral("Stop downloading Compact"));
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->toolTip(), ui::helpTagMarkup(QStringLiteral("Stop the download")));
  ModelRow downloaded(compact(), State::downloaded(), false, library, english());
  ui::Button* remove = onlyButton(downloaded, QStringLiteral("Remove Compact"));
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->toolTip(), ui::helpTagMarkup(QStringLiteral("Remove Compact from this computer")));
}

TEST(PicturesPane, AChosenModelThatIsNotDownloadedOffersTheDownload) {
  PaneRig rig;
  // Chosen before the pane opens, with nothing installed. The row then counts as in use, but since
  // the model is not downloaded it offers the download and shows no in-use sign.
  rig.rig.preferences.setPictureModelID("compact");
  rig.open();
  ModelRow* row = rig.row(compact());
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isInUse());
  EXPECT_EQ(buttonTitles(*row), std::vector<std::string>{"Download"});
  EXPECT_EQ(row->findChild<InUseSign*>(), nullptr);
}

TEST(PicturesPane, RemovingAModelKeepsWhatAnotherDownloadedModelShares) {
  PaneRig rig;
  // Both models are put in the store before the library is made, so it starts with both as
  // downloaded.
  rig.rig.install(accurate());
  rig.rig.install(compact());
  rig.open();
  EXPECT_EQ(rig.rig.preferences.pictureModelID(), "accurate");
  EXPECT_EQ(labelText(*rig.row(accurate()), "size"),
            QString::fromStdString(english().byteCount(accurate().totalBytes())));

  // Removing the model in use also moves the choice: Compact, still downloaded, becomes the one in
  // use without a click on its row.
  rig.press(accurate(), QStringLiteral("Remove Accurate"));
  ModelRow* row = rig.row(accurate());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(buttonTitles(*row), std::vector<std::string>{"Download"});
  // Only the recogniser went: the detector and character list stay for Compact.
  EXPECT_EQ(labelText(*row, "size"),
            QString::fromStdString(english().byteCount(accurate().recognizer.bytes)));
  // The store agrees with the row: the files kept for Compact no longer count as bytes to fetch
  // for Accurate.
  EXPECT_LT(rig.rig.store.bytesToFetch(accurate()), accurate().totalBytes());
  EXPECT_EQ(rig.rig.preferences.pictureModelID(), "compact");
  EXPECT_NE(rig.row(compact())->findChild<InUseSign*>(), nullptr);
}

// --- what the buttons do ---------------------------------------------------------

TEST(PicturesPane, UseMakesTheModelTheOneInUse) {
  PaneRig rig;
  rig.rig.install(quick());
  rig.rig.install(compact());
  rig.open();
  // The test chose no model. With Accurate absent and both others installed, opening settles on
  // Compact, which leaves Quick with a "Use" button to press.
  EXPECT_EQ(rig.rig.preferences.pictureModelID(), "compact");
  rig.press(quick(), QStringLiteral("Use"));
  EXPECT_EQ(rig.rig.preferences.pictureModelID(), "quick");
  EXPECT_NE(rig.row(quick())->findChild<InUseSign*>(), nullptr);
  EXPECT_EQ(buttonTitles(*rig.row(compact())), (std::vector<std::string>{"Use", "Remove Compact"}));
}

TEST(PicturesPane, DownloadAndTryAgainStartTheLibrarysDownload) {
  // The catalog's repository is the copy inside the application folder,
  // which this test program does not lie in: each attempt fails at once
  // with the store's sentence about the missing file.
  AppearanceScope keepAppearance;
  PaneRig rig;
  PicturesPane& pane = rig.open();
  // The expected sentence names the character list, so that is the file each attempt must report,
  // not the detector or the recogniser.
  const std::string notThere = ocr::OCRModelStoreError::localFileMissing(quick().charset.path).message();
  // The order matters: only a failed row offers "Try Again", so the first pass has to fail before
  // the second can find its button. Both passes must end in the same message.
  for (const QString& button : {QStringLiteral("Download"), QStringLiteral("Try Again")}) {
    SCOPED_TRACE(button.toStdString());
    rig.press(quick(), button);
    // Either state is right here, because the attempt may already have failed by the time press()
    // has processed its events.
    EXPECT_TRUE(rig.rig.library->isDownloading(quick()) ||
                rig.rig.library->state(quick()).kind == State::Kind::failed);
    ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(quick()); }));
    QCoreApplication::processEvents();
    ModelRow* row = rig.row(quick());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(labelText(*row, "failure"), QString::fromStdString(notThere));
    EXPECT_EQ(buttonTitles(*row), std::vector<std::string>{"Try Again"});
  }
  // A widget whose layout does not tie height to width answers -1 to heightForWidth; the picture
  // then falls back to a height of 760.
  pane.setFixedSize(560, pane.heightForWidth(560) > 0 ? pane.heightForWidth(560) : 760);
  ui::Appearance::shared().setMode(ui::Appearance::Mode::light);
  const auto size = ui::renderToPng(pane, kit_testing::rendersFolder() / "pictures-pane-local-file-missing.png");
  ASSERT_TRUE(size.has_value()) << size.error();
}

TEST(PicturesPane, ALocalFileThatIsNotThePublishedOneIsNamed) {
  // A copy of the application folder's repository in which Quick's
  // recogniser is a second name of another file of the same size: the shared
  // files are copied, the recogniser is refused, and the row says so.
  AppearanceScope keepAppearance;
  // Goes up from the executable's folder to the one above it: for app/bin/program this gives
  // app/Resources/models/paddleocr-hebrew. If the files are not there, copy_file below throws and
  // the test fails.
  const std::filesystem::path shipped = std::filesystem::path(HOVRA_APP_EXECUTABLE).parent_path().parent_path() /
                                        "Resources" / "models" / "paddleocr-hebrew";
  ocr::testing::StoreTestFolder place;
  const std::filesystem::path repository = place.path() / "repository";
  // These two are true copies, so the recogniser is the only file the store has a reason to
  // refuse.
  for (const ocr::OCRModelFile& file : {quick().charset, quick().detector}) {
    std::filesystem::create_directories((repository / file.path).parent_path());
    std::filesystem::copy_file(shipped / file.path, repository / file.path);
  }
  const std::filesystem::path other = place.path() / "other.onnx";
  // Filled to the recogniser's exact catalog size, so a comparison of sizes alone would not tell
  // it from the real file.
  ocr::testing::StoreTestFolder::writeText(other, std::string(static_cast<std::size_t>(quick().recognizer.bytes), 'x'));
  std::filesystem::create_directories((repository / quick().recognizer.path).parent_path());
  // A hard link needs both names on one file system, which is why the other file lies in the same
  // temporary folder as the repository.
  std::filesystem::create_hard_link(other, repository / quick().recognizer.path);

  // The base address and the local repository name the same folder. That folder belongs to
  // `place`, which is declared earlier and so outlives the rig and its store.
  PaneRig rig(catalog(), {.baseURL = "file://" + repository.string() + "/", .localRepository = repository});
  PicturesPane& pane = rig.open();
  rig.press(quick(), QStringLiteral("Download"));
  ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(quick()); }));
  QCoreApplication::processEvents();

  const std::string notPublished = ocr::OCRModelStoreError::localFileNotPublished(quick().recognizer.path).message();
  EXPECT_EQ(rig.rig.library->state(quick()), State::failed(notPublished));
  ModelRow* row = rig.row(quick());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(labelText(*row, "failure"), QString::fromStdString(notPublished));
  // The detector fetched before the refusal stays in the store, while the refused recogniser
  // leaves no partial file behind.
  EXPECT_TRUE(rig.rig.store.hasFile(quick().detector));
  EXPECT_FALSE(std::filesystem::exists(rig.rig.store.url(quick().recognizer.path + ".partial")));

  pane.setFixedSize(560, pane.heightForWidth(560) > 0 ? pane.heightForWidth(560) : 760);
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    const auto file = kit_testing::rendersFolder() /
                      (std::string("pictures-pane-local-file-refused-") +
                       (mode == ui::Appearance::Mode::dark ? "dark" : "light") + ".png");
    const auto size = ui::renderToPng(pane, file);
    ASSERT_TRUE(size.has_value()) << size.error();
  }
}

TEST(PicturesPane, StopEndsTheDownloadWithoutAMessage) {
  LoopbackHttpServer server;
  const std::vector<ocr::OCRModel> models = downloadableCatalog();
  // Index 2 is Quick. Each of its files sends 8 of 64 bytes and then waits, so the download cannot
  // end by itself before the test stops it.
  for (const ocr::OCRModelFile& file : models[2].files()) {
    server.script("/" + file.path, {Step::pause(std::string(64, 'x'), 8)});
  }
  // The idle limit of a minute keeps the stalled transfer from failing on its own, which would put
  // a message in the row. Plain HTTP has to be allowed because the test server speaks it.
  PaneRig rig(models, {.baseURL = server.baseURL(), .idleTimeout = std::chrono::milliseconds(60'000),
                       .allowPlainHTTP = true});
  rig.open();
  rig.press(quick(), QStringLiteral("Download"));
  EXPECT_TRUE(rig.rig.library->isDownloading(quick()));
  ModelRow* row = rig.row(quick());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->state().kind, State::Kind::downloading);

  rig.press(quick(), QStringLiteral("Stop downloading Quick"));
  ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(quick()); }));
  QCoreApplication::processEvents();
  // A stopped download goes back to not downloaded, not to failed, so the row offers "Download"
  // and not "Try Again".
  EXPECT_EQ(rig.rig.library->state(quick()), State::notDownloaded());
  row = rig.row(quick());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(buttonTitles(*row), std::vector<std::string>{"Download"});
  EXPECT_EQ(labelText(*row, "failure"), "<none>");
  // Lets go of the responses still held at their pause before the server is destroyed.
  for (const ocr::OCRModelFile& file : models[2].files()) server.resume("/" + file.path);
}

TEST(PicturesPane, StopWithNoDownloadRunningDoesNothing) {
  PaneRig rig;
  rig.open();
  // The row is told that a download runs while the library has none, as when a click comes just
  // after the end. The library must keep its state.
  ModelRow row(quick(), State::downloading(0.3), false, *rig.rig.library, english());
  onlyButton(row, QStringLiteral("Stop downloading Quick"))->click();
  EXPECT_EQ(rig.rig.library->state(quick()), State::notDownloaded());
  EXPECT_FALSE(rig.rig.library->isDownloading(quick()));
}

TEST(PicturesPane, AFailureMessageShowsWhole) {
  // The tags, entities and line breaks are there on purpose: a label that took the message for
  // rich text would drop or alter them. The text must come back character for character.
  const QString message = QStringLiteral(
      "The server said <b>no</b> &amp; closed the line before the file was whole, which can happen on a busy "
      "network.\nA second line explains what to try next.\nA third line &lt;ends&gt; it.");
  kit_testing::ensureApp();
  LibraryRig rig(catalog());
  PictureModelLibrary& library = rig.open();
  QWidget column;
  column.setFixedWidth(520);
  // addWidget makes the column the row's parent, so the column deletes it. The column is declared
  // after the rig and goes first, while the library the row refers to still exists.
  auto* layout = new QVBoxLayout(&column);
  auto* row = new ModelRow(compact(), State::failed(message.toStdString()), false, library, english());
  layout->addWidget(row);
  // As a form lays it out: the height the width calls for.
  ASSERT_TRUE(column.hasHeightForWidth());
  column.resize(520, column.heightForWidth(520));
  // The label's geometry is read below, so the column is shown and its events processed to have
  // the layout applied first.
  column.show();
  QCoreApplication::processEvents();

  auto* failure = row->findChild<ui::Label*>("failure");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->text(), message);
  EXPECT_EQ(failure->textFormat(), Qt::PlainText);
  EXPECT_TRUE(failure->wordWrap());
  // Three lines at the least, and the row is tall enough for all of it.
  const int lineSpacing = QFontMetrics(failure->font()).lineSpacing();
  // The message has two line breaks, hence at least three lines; wrapping at this width can only
  // add more. The next check asks for the height that the wrapped text really needs.
  EXPECT_GE(failure->height(), 3 * lineSpacing);
  EXPECT_GE(failure->height(), failure->heightForWidth(failure->width()));
  EXPECT_LE(failure->geometry().bottom(), row->height());
  EXPECT_EQ(failure->tint().role, ui::ColorRole::red);
}

// --- Screen Recording ------------------------------------------------------------

TEST(PicturesPane, ScreenRecordingRowFollowsThePermissionAndTheRequest) {
  PaneRig rig;
  PicturesPane& pane = rig.open();
  ui::Row* permissionRow = nullptr;
  for (ui::Row* row : pane.findChildren<ui::Row*>()) {
    if (row->title() == "Screen Recording") permissionRow = row;
  }
  ASSERT_NE(permissionRow, nullptr);
  // The same content widget is looked at through the whole test, so what changes must be the
  // controls inside it, not the row.
  const QWidget& controls = *permissionRow->content();

  EXPECT_EQ(buttonTitles(controls), std::vector<std::string>{"Allow…"});
  EXPECT_EQ(permissionRow->subtitle(),
            "This desktop asks before an application may look at the screen. Choose Allow to let Hovra.");
  EXPECT_FALSE(controls.findChild<ui::StatusLabel*>()->isVisibleTo(&pane));

  // The first click is remembered in the stored defaults. The simulated capture still refuses, so
  // the button stays and can be pressed again.
  onlyButton(controls, QStringLiteral("Allow…"))->click();
  EXPECT_EQ(rig.rig.defaults.boolValue("askedForScreenCapture"), true);
  // Nothing here can make a desktop forget a switch: no "Reset…" joins it.
  EXPECT_EQ(buttonTitles(controls), std::vector<std::string>{"Allow…"});

  // A second press opens the settings page, the system having asked once.
  onlyButton(controls, QStringLiteral("Allow…"))->click();
  // The count covers both clicks, so one page in all may have been opened.
  int pagesOpened = 0;
  for (const auto& call : rig.rig.capture.calls()) pagesOpened += call.kind == platform::sim::SimScreenCapture::CallKind::openSettingsPage;
  EXPECT_EQ(pagesOpened, 1);

  // The grant is made outside the pane, so the library is refreshed to have it noticed. The button
  // then gives way to the status label, which was there but hidden from the start.
  rig.rig.capture.setGranted(true);
  rig.rig.library->refresh();
  EXPECT_EQ(buttonTitles(controls), std::vector<std::string>{});
  auto* allowed = controls.findChild<ui::StatusLabel*>();
  ASSERT_NE(allowed, nullptr);
  EXPECT_TRUE(allowed->isVisibleTo(&pane));
  EXPECT_EQ(allowed->text(), "Allowed");
  EXPECT_TRUE(allowed->isGood());
  EXPECT_EQ(permissionRow->subtitle(),
            "On X11 every application may read the screen. Hovra looks only at the area around the pointer, "
            "reads it on this computer and keeps nothing.");
}

TEST(PicturesPane, ShowingThePaneRefreshesTheLibrary) {
  PaneRig rig;
  PicturesPane& pane = rig.open();
  EXPECT_EQ(rig.row(quick())->state(), State::notDownloaded());
  // Installed behind the library's back, after it has looked at the store. The row turns to
  // downloaded only because showing the pane makes the library look again, and Quick, the only
  // model present, is then taken into use.
  rig.rig.install(quick());
  pane.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.row(quick())->state(), State::downloaded());
  EXPECT_EQ(rig.rig.preferences.pictureModelID(), "quick");
}

TEST(PicturesPane, TheSwitchIsBoundToReadingPictures) {
  PaneRig rig;
  PicturesPane& pane = rig.open();
  auto* readsPictures = pane.findChild<ui::Switch*>();
  ASSERT_NE(readsPictures, nullptr);
  EXPECT_TRUE(readsPictures->isChecked());
  // Checked in both directions: a click must reach the preference, and a change of the preference
  // made elsewhere must move the switch.
  readsPictures->click();
  EXPECT_FALSE(rig.rig.preferences.readsPictures());
  rig.rig.preferences.setReadsPictures(true);
  EXPECT_TRUE(readsPictures->isChecked());
}

TEST(PicturesPane, FooterNamesTheModelsAuthorsAndWhereTheyComeFrom) {
  PicturesPane::ModelCredits credits{"the Hovra project", "Apache-2.0", "PaddlePaddle Authors", "Apache-2.0", ""};
  EXPECT_EQ(PicturesPane::footerText(credits),
            "Open-source reading models by the Hovra project (Apache-2.0), with the text detector of the "
            "PaddlePaddle Authors (Apache-2.0). Each comes with Hovra, is checked against the published file as it is "
            "installed, and runs only on this computer.");
  // Only the host changes, so the credits must stay word for word and just the last sentence may
  // differ.
  credits.downloadHost = "models.example.org";
  EXPECT_EQ(PicturesPane::footerText(credits),
            "Open-source reading models by the Hovra project (Apache-2.0), with the text detector of the "
            "PaddlePaddle Authors (Apache-2.0). Each is downloaded from models.example.org, checked against the published "
            "file, and run only on this computer.");
  // This build names no repository of its own: its models come with it.
  EXPECT_EQ(PicturesPane::catalogCredits().downloadHost, "");
  EXPECT_EQ(PicturesPane::catalogCredits().author, ocr::OCRModelCatalog::author());
}

// --- renders ---------------------------------------------------------------------

TEST(PicturesPane, RendersInLightAndDark) {
  AppearanceScope keepAppearance;
  LoopbackHttpServer server;
  const std::vector<ocr::OCRModel> models = downloadableCatalog();
  // Accurate is refused, Compact stalls part-way, Quick is in place.
  server.script("/" + models[0].recognizer.path, {Step::refuse(404)});
  // Only the recognisers of Accurate and Compact need a script: the detector and character list
  // they share with Quick are in the store once Quick is installed below.
  server.script("/" + models[1].recognizer.path, {Step::pause(std::string(64, 'x'), 8)});
  PaneRig rig(models, {.baseURL = server.baseURL(), .idleTimeout = std::chrono::milliseconds(60'000),
                       .allowPlainHTTP = true});
  rig.rig.install(quick());
  PicturesPane& pane = rig.open();
  rig.press(accurate(), QStringLiteral("Download"));
  ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(accurate()); }));
  rig.press(compact(), QStringLiteral("Download"));
  // The server holds the transfer after 8 bytes, so the fraction is set by hand to give the
  // picture a bar part-way: 0.423 shows as "42%".
  rig.rig.library->updateProgress(compact(), 0.423);
  QCoreApplication::processEvents();

  EXPECT_EQ(rig.row(accurate())->state().kind, State::Kind::failed);
  EXPECT_EQ(labelText(*rig.row(compact()), "percent"), "42%");
  EXPECT_NE(rig.row(quick())->findChild<InUseSign*>(), nullptr);
  // Titles come in the order the buttons were made, so this also holds the permission row's place
  // ahead of the models.
  EXPECT_EQ(buttonTitles(pane).front(), "Allow…");

  pane.setFixedSize(560, pane.heightForWidth(560) > 0 ? pane.heightForWidth(560) : 760);
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    const auto file = kit_testing::rendersFolder() /
                      (std::string("pictures-pane-") + (mode == ui::Appearance::Mode::dark ? "dark" : "light") + ".png");
    const auto size = ui::renderToPng(pane, file);
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(size->width(), 560);
    // Nothing is cut off at the bottom: the last section's footer fits.
    const auto* form = pane.findChild<ui::Form*>();
    const ui::Label* footer = form->sections().back()->footerLabel();
    // The footer's lower edge is converted to the pane's coordinates, since its own position is
    // relative to its parent.
    EXPECT_LE(footer->mapTo(&pane, QPoint(0, footer->height())).y(), pane.height());
  }

  // Stopped before the server is let go, so that the released bytes do not carry the download on.
  // The wait then makes sure it has ended before the rig is taken down.
  rig.rig.library->stopDownload(compact());
  for (const ocr::OCRModelFile& file : models[1].files()) server.resume("/" + file.path);
  ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(compact()); }));
}

// The models that come with the build, with their real files: Quick
// installed and in use, Accurate part-way through its download, Compact not
// downloaded; every row with its real size.
TEST(PicturesPane, RendersTheShippedModels) {
  AppearanceScope keepAppearance;
  const std::filesystem::path shipped = std::filesystem::path(HOVRA_APP_EXECUTABLE).parent_path().parent_path() /
                                        "Resources" / "models" / "paddleocr-hebrew";
  // A file that cannot be opened gives an empty string rather than an error; the size check in the
  // loop below catches that and names the file.
  const auto contentOf = [&](const ocr::OCRModelFile& file) {
    std::ifstream in(shipped / file.path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  LoopbackHttpServer server;
  for (const ocr::OCRModel& model : catalog())
    for (const ocr::OCRModelFile& file : model.files()) {
      const std::string body = contentOf(file);
      ASSERT_EQ(static_cast<std::int64_t>(body.size()), file.bytes) << file.path;
      // Accurate's own recogniser stops at 40 percent until let go.
      if (file == accurate().recognizer)
        server.script("/" + file.path, {Step::pause(body, body.size() * 2 / 5)});
      else
        server.script("/" + file.path, {Step::serve(body)});
    }
  PaneRig rig(catalog(), {.baseURL = server.baseURL(), .idleTimeout = std::chrono::milliseconds(60'000),
                          .allowPlainHTTP = true});
  PicturesPane& pane = rig.open();
  // Quick goes first and completely, which puts the shared detector and character list in the
  // store. Accurate then has only its own recogniser to fetch, the one file that pauses.
  rig.press(quick(), QStringLiteral("Download"));
  ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(quick()); }));
  // A model downloaded while the chosen one is not is taken into use.
  if (!pane_testing::visibleButtons(*rig.row(quick()), QStringLiteral("Use")).empty())
    rig.press(quick(), QStringLiteral("Use"));
  rig.press(accurate(), QStringLiteral("Download"));
  // The server stops at 40 percent, so the wait has to end below that: a limit of 0.4 or more
  // might never be passed.
  ASSERT_TRUE(rig.rig.runUntil([&] { return rig.row(accurate())->state().fraction > 0.35; }));

  EXPECT_EQ(rig.row(quick())->state().kind, State::Kind::downloaded);
  EXPECT_NE(rig.row(quick())->findChild<InUseSign*>(), nullptr);
  EXPECT_EQ(rig.row(accurate())->state().kind, State::Kind::downloading);
  // The label may stand anywhere from just over 35 percent to the pause at 40, depending on how
  // much has arrived, so the pattern accepts 30 to 49 and not one number.
  EXPECT_THAT(labelText(*rig.row(accurate()), "percent").toStdString(), testing::MatchesRegex("[34][0-9]%"));
  // Quick shows its whole size; the others only their own recognisers, since
  // the detector and character list they share with it are in place.
  const auto shown = [&](std::int64_t bytes) { return QString::fromStdString(english().byteCount(bytes)); };
  EXPECT_EQ(labelText(*rig.row(quick()), "size"), shown(quick().totalBytes()));
  EXPECT_EQ(labelText(*rig.row(accurate()), "size"), shown(accurate().recognizer.bytes));
  EXPECT_EQ(labelText(*rig.row(compact()), "size"), shown(compact().recognizer.bytes));

  pane.setFixedSize(560, pane.heightForWidth(560) > 0 ? pane.heightForWidth(560) : 760);
  for (const auto mode : {ui::Appearance::Mode::light, ui::Appearance::Mode::dark}) {
    ui::Appearance::shared().setMode(mode);
    const auto file = kit_testing::rendersFolder() /
                      (std::string("pictures-pane-shipped-") + (mode == ui::Appearance::Mode::dark ? "dark" : "light") +
                       ".png");
    const auto size = ui::renderToPng(pane, file);
    ASSERT_TRUE(size.has_value()) << size.error();
  }

  // With the rest of the recogniser released, the same download must run to its end and leave
  // Accurate downloaded, so the pause was not taken for a failure.
  server.resume("/" + accurate().recognizer.path);
  ASSERT_TRUE(rig.rig.runUntil([&] { return !rig.rig.library->isDownloading(accurate()); }));
  EXPECT_EQ(rig.row(accurate())->state().kind, State::Kind::downloaded);
}

}  // namespace
