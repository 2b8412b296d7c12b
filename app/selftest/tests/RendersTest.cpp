// The render commands' choices and the plate sheets' geometry, in this
// process: which view a window name draws, what the sub-options pick, and
// where every label and plate of a sheet stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QLabel>
#include <QVBoxLayout>

#include "app/selftest/Renders.h"
#include "app/ui/Render.h"
#include "app/ui/tests/KitTestSupport.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/VirtualTime.h"
#include "platform/testing/TestFolder.h"

namespace {

using SelfTest::Backdrop;
using SelfTest::PlateSlot;
using SelfTest::RingLabel;
using SelfTest::WindowChoice;
using Kind = WindowChoice::Kind;
using Pane = SettingsView::Pane;
using CopySign = OverlayModel::CopySign;

// Matching is case-sensitive. A name that begins with "update" picks the update window, so
// "update-x" and "updates" count, while "setup" must match exactly and "setup-x" does not. Names
// that fit nothing, such as "Setup", "about " with its trailing space, or the empty name, land on
// the settings window at the trigger pane.
TEST(WindowChoiceTest, NamesPickTheirWindowsExactly) {
  struct Case {
    std::string name;
    WindowChoice choice;
  };
  const std::vector<Case> cases = {
      {"setup", {Kind::setup}},
      {"setup-x", {Kind::settings, Pane::trigger}},
      {"Setup", {Kind::settings, Pane::trigger}},
      {"update", {Kind::update}},
      {"update-x", {Kind::update}},
      {"updates", {Kind::update}},
      {"update-current", {Kind::update}},
      {"Update", {Kind::settings, Pane::trigger}},
      {"acknowledgements", {Kind::acknowledgements}},
      {"trigger", {Kind::settings, Pane::trigger}},
      {"appearance", {Kind::settings, Pane::appearance}},
      {"pictures", {Kind::settings, Pane::pictures}},
      {"general", {Kind::settings, Pane::general}},
      {"about", {Kind::settings, Pane::about}},
      {"About", {Kind::settings, Pane::trigger}},
      {"General", {Kind::settings, Pane::trigger}},
      {"about ", {Kind::settings, Pane::trigger}},
      {"", {Kind::settings, Pane::trigger}},
  };
  for (const Case& c : cases) {
    // The rows share one expectation, so the trace is what tells which name failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelfTest::windowFor(c.name), c.choice);
  }
}

// Both options fall back quietly instead of failing. An unknown value, a value in the wrong case
// or a missing value gives English, and an unknown or wrongly cased theme id gives enamel. "all"
// is no theme id but a word of its own that yields the five themes in sheet order.
TEST(RenderOptionsTest, LanguageAndThemeFallBackToEnglishAndEnamel) {
  using Args = std::vector<std::string>;
  struct LanguageCase {
    Args arguments;
    TargetLanguage language;
  };
  const std::vector<LanguageCase> languages = {
      {{"hovra"}, TargetLanguage::english},
      {{"hovra", "--language", "fr"}, TargetLanguage::french},
      {{"hovra", "--language", "ru"}, TargetLanguage::russian},
      {{"hovra", "--language", "FR"}, TargetLanguage::english},
      {{"hovra", "--language", "de"}, TargetLanguage::english},
      {{"hovra", "--language"}, TargetLanguage::english},
      // The first occurrence counts.
      {{"hovra", "--language", "ru", "--language", "fr"}, TargetLanguage::russian},
  };
  for (const LanguageCase& c : languages) {
    SCOPED_TRACE(c.arguments.size());
    EXPECT_EQ(SelfTest::languageOption(c.arguments), c.language);
  }

  struct ThemeCase {
    Args arguments;
    std::vector<std::string> ids;
  };
  const std::vector<ThemeCase> themes = {
      {{"hovra"}, {"enamel"}},
      {{"hovra", "--theme", "night"}, {"night"}},
      {{"hovra", "--theme", "no-such-theme"}, {"enamel"}},
      {{"hovra", "--theme", "Night"}, {"enamel"}},
      {{"hovra", "--theme", "all"}, {"enamel", "tile", "highway", "plate", "night"}},
  };
  for (const ThemeCase& c : themes) {
    // The last argument names the row: the theme asked for, or "hovra" where no option was given.
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> ids;
    // themesOption gives a list even for a single theme. Comparing the ids as a list checks their
    // order too, which matters for "all".
    for (const PlateTheme& theme : SelfTest::themesOption(c.arguments)) ids.push_back(theme.id);
    EXPECT_EQ(ids, c.ids);
  }
}

class PlateSheetTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first QWidget is built, so it is asked for ahead of
  // each test body.
  void SetUp() override { kit_testing::ensureApp(); }

  // Where `widget` stands inside `root`.
  static QRect frameIn(const QWidget& widget, const QWidget& root) {
    // mapTo needs `root` to be an ancestor of `widget`. The result is in the coordinates of `root`
    // and means something only after the layout has run, so the tests call layOutOffscreen first.
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
  }
};

TEST_F(PlateSheetTest, OverlaySheetSetsTwoColumnsOfEveryThemeAndTheStatePlates) {
  const std::string hebrew(SelfTest::sampleSentence());
  const std::string translation(SelfTest::sampleTranslation(TargetLanguage::english));
  // The same terms go into the sheet and into the expectation on each theme plate further down, so
  // the test depends on the glossary giving some terms but not on which ones.
  const auto terms = Glossary::terms(hebrew, TargetLanguage::english, 3);
  const std::unique_ptr<QWidget> sheet = SelfTest::overlaySheet(hebrew, translation, terms);
  // This call also does the layout that gives the columns, labels and plates their places. Each
  // position read below depends on it having run.
  ASSERT_EQ(ui::layOutOffscreen(*sheet).width(), 2 * SelfTest::kSheetWidth);

  // Only direct children are taken, so a backdrop nested deeper would not be counted as a column.
  // The order found is the order in which they were added: the white column first, then the dark
  // one to its right.
  const auto columns = sheet->findChildren<Backdrop*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(columns.size(), 2);
  EXPECT_EQ(columns[0]->colour().rgb(), qRgb(255, 255, 255));
  EXPECT_EQ(columns[1]->colour().rgb(), qRgb(28, 28, 28));
  EXPECT_EQ(columns[1]->x(), SelfTest::kSheetWidth);

  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const Backdrop& column = *columns[c];
    // The column's rectangle less its padding on all four sides; the negative values pull the
    // right and bottom edges inwards.
    const QRect inside = column.rect().adjusted(SelfTest::kSheetPadding, SelfTest::kSheetPadding,
                                                -SelfTest::kSheetPadding, -SelfTest::kSheetPadding);
    // This search goes through all levels, and the indices rely on the order of the sheet. Label i
    // belongs to plate i for the five themes; plates 5 and 6 are the state row, 7 and 8 the copy
    // row, and these four have no label.
    const auto labels = column.findChildren<RingLabel*>();
    const auto plates = column.findChildren<PlateSlot*>();
    ASSERT_EQ(labels.size(), 5);
    ASSERT_EQ(plates.size(), 9);

    std::vector<std::string> themeIds;
    for (int i = 0; i < 5; ++i) {
      const RingLabel& label = *labels[i];
      const PlateSlot& plate = *plates[i];
      themeIds.push_back(label.theme().id);
      EXPECT_EQ(label.text().toStdString(), hebrew);
      EXPECT_EQ(label.colour(), c == 0 ? QColor(Qt::black) : QColor(Qt::white));
      EXPECT_EQ(plate.view().style.theme, label.theme());
      EXPECT_EQ(plate.view().style.textSize, 15);
      EXPECT_TRUE(plate.view().style.showTerms);
      EXPECT_EQ(plate.view().content.text, translation);
      EXPECT_EQ(plate.view().content.terms, terms);
      EXPECT_EQ(plate.view().copySign, CopySign::hidden);
      // The label over its plate, 7 points apart, both at the leading edge.
      const QRect labelFrame = frameIn(label, column);
      const QRect plateFrame = frameIn(plate, column);
      // QRect::bottom() is the last row inside the rectangle, not the one after it, hence the
      // extra 1. A label at top 10 with height 20 has its bottom at 29; a plate at top 37 then
      // gives 37 - 29 - 1 = 7.
      EXPECT_EQ(plateFrame.top() - labelFrame.bottom() - 1, SelfTest::kLabelSpacing);
      EXPECT_EQ(labelFrame.left(), SelfTest::kSheetPadding);
      EXPECT_EQ(plateFrame.left(), SelfTest::kSheetPadding);
      // The gap between themes runs from the plate above to the next label, so the first label has
      // nothing to be measured against.
      if (i > 0) {
        EXPECT_EQ(labelFrame.top() - frameIn(*plates[i - 1], column).bottom() - 1, SelfTest::kSheetSpacing);
      }
    }
    EXPECT_EQ(themeIds, (std::vector<std::string>{"enamel", "tile", "highway", "plate", "night"}));
    // With no terms at all, the comparison of each plate's terms above would hold without showing
    // anything, so the sample must yield at least one.
    EXPECT_FALSE(terms.empty()) << "the sample sentence names a local term";

    // The state row, then the copy row; "See you at seven." at its fixed size.
    using Kind = OverlayController::Content::Kind;
    // Kind is the overlay content's here and hides the window Kind named at the top of the file.
    EXPECT_EQ(plates[5]->view().content.kind, Kind::loading);
    EXPECT_EQ(plates[6]->view().content.kind, Kind::notice);
    EXPECT_EQ(plates[6]->view().style.theme.id, "night");
    EXPECT_EQ(plates[7]->view().copySign, CopySign::offered);
    EXPECT_EQ(plates[8]->view().copySign, CopySign::done);
    EXPECT_EQ(plates[8]->view().content.text, "See you at seven.");
    EXPECT_EQ(plates[8]->size(), QSize(150, 43));
    EXPECT_EQ(frameIn(*plates[7], column).top(), frameIn(*plates[8], column).top());
    // right() is the last column inside the rectangle, so the same 1 comes off as for the vertical
    // gaps.
    EXPECT_EQ(frameIn(*plates[6], column).left() - frameIn(*plates[5], column).right() - 1, SelfTest::kRowSpacing);
    // The two plates are centred on each other rather than aligned at the top. QRect::center()
    // rounds down to whole units: a plate 43 high at top 0 has its centre at 21, one 40 high at
    // top 1 has it at 20, so a difference of one is allowed.
    EXPECT_NEAR(frameIn(*plates[5], column).center().y(), frameIn(*plates[6], column).center().y(), 1);

    // Nothing reaches into the padding.
    for (const PlateSlot* slot : plates) EXPECT_TRUE(inside.contains(frameIn(*slot, column))) << slot->view().content.text;
    for (const RingLabel* label : labels) EXPECT_TRUE(inside.contains(frameIn(*label, column)));
    // The lower of the two copy plates must end exactly where the bottom padding starts. This
    // catches a column that is too tall as well as one that cuts its last row.
    EXPECT_EQ(std::max(frameIn(*plates[7], column).bottom(), frameIn(*plates[8], column).bottom()) + 1,
              column.height() - SelfTest::kSheetPadding);
  }
}

// A single theme on each backdrop in turn, with texts far too long for one line. Label and plate
// must grow in height and stay within the column's width.
TEST_F(PlateSheetTest, LongTextsWrapInsideTheColumn) {
  std::string hebrew;
  for (int i = 0; i < 12; ++i) hebrew += "ועד הבית גובה ארנונה מכל דירה ";
  std::string translation;
  for (int i = 0; i < 12; ++i) translation += "The building committee collects the city tax. ";
  const std::vector<PlateTheme> themes{PlateTheme::highway()};
  for (const bool light : {true, false}) {
    SCOPED_TRACE(light);
    // One column as the plate shot uses it, here with one theme. The flag picks the backdrop, and
    // the label's colour has to follow it: black on white, white on dark.
    const std::unique_ptr<Backdrop> view = SelfTest::shotView(themes, light, hebrew, translation,
                                                              Glossary::terms(hebrew, TargetLanguage::english, 3));
    EXPECT_EQ(ui::layOutOffscreen(*view).width(), SelfTest::kSheetWidth);
    EXPECT_EQ(view->colour().rgb(), light ? qRgb(255, 255, 255) : qRgb(28, 28, 28));
    // findChild gives null when there is no such child, so both pointers are asserted before they
    // are used.
    const auto* label = view->findChild<RingLabel*>();
    const auto* plate = view->findChild<PlateSlot*>();
    ASSERT_NE(label, nullptr);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(label->colour(), light ? QColor(Qt::black) : QColor(Qt::white));
    // The width left between the paddings, which neither the label nor the plate may exceed.
    const int room = SelfTest::kSheetWidth - 2 * SelfTest::kSheetPadding;
    EXPECT_LE(label->width(), room);
    EXPECT_GT(label->height(), 3 * 14) << "the label wraps over several lines";
    EXPECT_LE(plate->width(), room);
    EXPECT_GT(plate->height(), 100);
  }
}

// A plate row with less room than its plates would take: the flexible
// plate wraps so the row stays inside it.
TEST_F(PlateSheetTest, CopyRowWrapsItsFlexiblePlateBesideTheFixedOne) {
  const std::unique_ptr<QWidget> row(SelfTest::copyPlates(300));
  ui::layOutOffscreen(*row);
  const auto plates = row->findChildren<PlateSlot*>();
  ASSERT_EQ(plates.size(), 2);
  EXPECT_EQ(plates[1]->size(), QSize(150, 43));
  // The fixed plate keeps its 150, so the flexible one may take at most 300 - 150 less the spacing
  // between them.
  EXPECT_LE(plates[0]->width() + SelfTest::kRowSpacing + 150, 300);
  EXPECT_TRUE(plates[0]->view().size.has_value());
  // The lower bound keeps the row from meeting its limit by squeezing the flexible plate down to a
  // sliver.
  EXPECT_GE(plates[0]->view().size->width, 100);
}

// A command's run in this process: its lines collected, virtual time.
class RenderRunTest : public ::testing::Test {
 protected:
  void SetUp() override { kit_testing::ensureApp(); }

  // Members are built in the order they are declared and destroyed in reverse. The report writes
  // into `lines`, the scheduler reads `clock`, and `run` is given the report, the scheduler and
  // the executor, so each must come after what it uses.
  std::vector<std::string> lines;
  // The line arrives as a view, which may not outlast the call, so its text is copied into a
  // string.
  SelfTest::Report report{[this](std::string_view line) { lines.emplace_back(line); }};
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  platform::sim::ManualExecutor mainThread;
  SelfTest::Run run{{"hovra"}, report, scheduler, mainThread, [] {}};
  platform::testing::TestFolder folder;
};

// A view that changes while it settles: the render shows it as it is at
// the end, at the size it then asks for.
TEST_F(RenderRunTest, RenderViewDrawsTheViewAsItIsAfterSettling) {
  auto view = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(view.get());
  auto* label = new QLabel(QStringLiteral("Short"));
  layout->addWidget(label);
  view->setFixedWidth(200);
  // The label belongs to the view, which is handed to renderView below. The guarded pointer turns
  // null if the view has gone before the delayed change runs, and the change then does nothing.
  QPointer<QLabel> watched(label);
  // This runs on virtual time, inside the settle time, so the growth to 120 comes after the render
  // was asked for but before the picture is taken. A size measured at the start would miss it.
  scheduler.runAfter(std::chrono::milliseconds(300), [watched] {
    if (watched) watched->setMinimumHeight(120);
  });
  const std::filesystem::path file = folder.path() / "view.png";
  bool done = false;
  SelfTest::renderView(run, std::move(view), "sample", file, [&done] { done = true; });
  // One millisecond short of the settle time nothing may have happened: no callback, no line, no
  // file. The last millisecond then brings all three, with no real waiting.
  scheduler.advance(SelfTest::kSettleTime - std::chrono::milliseconds(1));
  EXPECT_FALSE(done);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  scheduler.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(done);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("rendered sample 200x")) << lines[0];
  const QImage picture(QString::fromStdString(file.string()));
  ASSERT_FALSE(picture.isNull());
  EXPECT_GE(picture.height(), 120);
  // The height is read back from the written file because it includes the layout's margins, which
  // come from the style. What is checked is that the line and the file agree.
  EXPECT_EQ(lines[0], "rendered sample 200x" + std::to_string(picture.height()));
}

// A view of no size gives no picture: the plain FAILED line, and nothing
// is written, neither by the window render nor by the plate render.
TEST_F(RenderRunTest, NoPictureMeansNoFile) {
  const std::filesystem::path file = folder.path() / "empty.png";
  auto empty = std::make_unique<QWidget>();
  empty->setFixedSize(0, 0);
  bool done = false;
  // The callback must come on failure too, since a command waiting for it would otherwise not end.
  SelfTest::renderView(run, std::move(empty), "empty", file, [&done] { done = true; });
  scheduler.advance(SelfTest::kSettleTime);
  ASSERT_TRUE(done);
  QWidget nothing;
  nothing.setFixedSize(0, 0);
  SelfTest::writePlateRender(report, nothing, file);
  EXPECT_EQ(lines, (std::vector<std::string>{"render FAILED", "render FAILED"}));
  EXPECT_FALSE(std::filesystem::exists(file));
}

// An existing file is replaced whole.
TEST_F(RenderRunTest, PlateRenderReplacesAnExistingFile) {
  const std::filesystem::path file = folder.path() / "shot.png";
  {
    // The inner scope closes the stream, so the old content is on disk before the render replaces
    // it.
    std::ofstream old(file);
    old << "an older picture";
  }
  const std::unique_ptr<Backdrop> view =
      SelfTest::shotView(std::vector<PlateTheme>{PlateTheme::tile()}, true, "שלום", "Hello", {});
  SelfTest::writePlateRender(report, *view, file);
  const QImage picture(QString::fromStdString(file.string()));
  ASSERT_FALSE(picture.isNull());
  // The picture has two pixels for each unit of the layout: the view is kSheetWidth wide, the file
  // twice that, 1032, and the printed line gives the size in pixels.
  EXPECT_EQ(picture.width(), 2 * SelfTest::kSheetWidth);
  EXPECT_EQ(lines, (std::vector<std::string>{"rendered 1032x" + std::to_string(picture.height()) + " to " +
                                             file.string()}));
  // The corner lies in the padding, so it shows the bare backdrop, white for the light variant.
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(255, 255, 255));
}

}  // namespace
