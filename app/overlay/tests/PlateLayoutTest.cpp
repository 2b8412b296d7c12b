/*
 * Checks how the overlay's plate is measured, laid out and animated, by comparing numbers and not
 * by painting. Content and a style go into PlateBody, which is offered a space and answers with a
 * size and with text blocks that carry their fonts. PlateView adds an optional fixed size and a
 * copy mark to that body. The tests that set text run on a fixture that needs a GUI application
 * and the plate's typeface. The entrance and the loading dots are tested without it, as plain
 * functions of progress and time.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <string>
#include <vector>

#include "app/overlay/OverlayScene.h"
#include "app/overlay/PlateView.h"
#include "app/overlay/tests/GuiTestSupport.h"
#include "core/TranslationText.h"
#include "core/fonts/ThemeFonts.h"

using Content = OverlayController::Content;
using CopySign = OverlayModel::CopySign;

namespace {

// The space offered to a body, not the size it must take: a plate may come out smaller, and its
// width is expected to stop at 460.
const platform::Size proposal{460, 1200};

class PlateLayout : public ::testing::Test {
 protected:
  // The order matters: Qt's font database needs a running QGuiApplication, so the application
  // comes before the font check. A fatal failure here keeps the test body from running, so a
  // missing typeface shows as this message and not as a row of wrong measurements.
  void SetUp() override {
    ASSERT_TRUE(overlay_testing::ensureGuiApplication());
    ASSERT_TRUE(Theme::fontsAvailable()) << "the plate's typeface is not installed";
  }
};

TEST_F(PlateLayout, LoadingPlateIs58By40) {
  // The outer parentheses keep the comma in Size{58, 40} from splitting the macro's arguments;
  // braces alone don't protect it.
  EXPECT_EQ((PlateBody::measure(Content::loading(), PlateStyle{}, proposal)), (platform::Size{58, 40}));
}

TEST_F(PlateLayout, WidthFollowsTheTextUpTo460) {
  const PlateStyle style;
  const platform::Size shortText = PlateBody::measure(Content::translation("Open", {}), style, proposal);
  EXPECT_LT(shortText.width, 100);
  // With no space in 400 letters there is nowhere to wrap between words. Staying within 460
  // therefore also needs breaks inside a word.
  const std::string longText(400, 'm');
  const std::string words = "a long sentence that wraps onto more lines than one " + std::string(" and more") + longText;
  const platform::Size wrapped = PlateBody::measure(Content::translation(words, {}), style, proposal);
  EXPECT_LE(wrapped.width, 460);
  EXPECT_GT(wrapped.width, 400);
  EXPECT_GT(wrapped.height, 3 * shortText.height);
}

TEST_F(PlateLayout, TheLongestTranslationKeptFitsOnAScreen) {
  // What the translator keeps of an endless answer, at the largest text size.
  std::string endless;
  while (endless.size() < 64 * 1024) endless += "the house committee wants more ";
  // The character limit and the plate's height are tied: raising the limit, the largest text size
  // or the line spacing can push the height checked below past 760.
  const std::string kept = TranslationText::bounded(endless, TranslationText::kMostCharacters);
  PlateStyle style;
  style.textSize = 19;
  const platform::Size size = PlateBody::measure(Content::translation(kept, {}), style, proposal);
  // Puts the height in the test report even when the test passes, so the room left can be read
  // there. The cast drops the fraction.
  RecordProperty("longest_plate_height", static_cast<int>(size.height));
  EXPECT_LE(size.width, 460);
  // A small laptop's screen.
  EXPECT_LE(size.height, 760);
}

TEST_F(PlateLayout, TermsTakeNoRoomWhenHiddenOrAbsent) {
  PlateStyle style;
  const std::string text = "Pay the arnona by March.";
  const Content bare = Content::translation(text, {});
  const Content withTerms = Content::translation(text, {GlossaryTerm{"arnona", "municipal property tax"}});
  const platform::Size without = PlateBody::measure(bare, style, proposal);
  const platform::Size with = PlateBody::measure(withTerms, style, proposal);
  // One row below the text, 10 points apart, at least as tall as its label.
  EXPECT_GE(with.height, without.height + 10 + 11.5);
  style.showTerms = false;
  // The whole size must match, so hidden terms leave behind neither their row nor the 10-point gap
  // above it.
  EXPECT_EQ(PlateBody::measure(withTerms, style, proposal), without);
  EXPECT_TRUE((PlateBody{withTerms, style}.layout(proposal).terms.empty()));
}

TEST_F(PlateLayout, SizesFollowTheTextSizeByFixedOffsets) {
  PlateStyle style;
  // The offsets from the text size are 3.5 less for a label, 2.5 less for a meaning and 2 less for
  // a notice. From 9 that gives 5.5, 6.5 and 7; from 15 it gives 11.5, 12.5 and 13.
  style.textSize = 9;
  const Content translation = Content::translation("Rent", {GlossaryTerm{"arnona", "municipal tax"}});
  const PlateBody::Layout body = PlateBody{translation, style}.layout(proposal);
  // Fatal, because the next line dereferences the text; the count of terms is asserted for the
  // same reason before indexing.
  ASSERT_TRUE(body.text);
  EXPECT_EQ(body.text->points, 9);
  ASSERT_EQ(body.terms.size(), 1u);
  EXPECT_EQ(body.terms[0].label.points, 5.5);
  EXPECT_EQ(body.terms[0].meaning.points, 6.5);
  EXPECT_EQ((PlateBody{Content::notice("Wait."), style}.layout(proposal).text->points), 7);

  // The default size: 15, 13, 11.5 and 12.5, and the fonts ask for that
  // many points (Qt may set a half point at the nearest whole pixel).
  const PlateBody::Layout standard = PlateBody{translation, PlateStyle{}}.layout(proposal);
  EXPECT_EQ(standard.text->points, 15);
  // QFont counts in 72nds of an inch, while the layout counts in logical pixels. At 96 dpi a label
  // of 11.5 needs a font of 8.625 points, and 8.625 * 96 / 72 is 11.5 again.
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  EXPECT_NEAR(standard.terms[0].label.font.pointSizeF() * dpi / 72, 11.5, 0.01);
  EXPECT_NEAR(standard.terms[0].meaning.font.pointSizeF() * dpi / 72, 12.5, 0.01);
  EXPECT_EQ(QFontInfo(standard.text->font).pixelSize(), 15);
  EXPECT_EQ((PlateBody{Content::notice("Wait."), PlateStyle{}}.layout(proposal).text->points), 13);
}

TEST_F(PlateLayout, CyrillicIsSetInTheSystemFontEachTextOnItsOwn) {
  const QString plateFace = QString::fromUtf8(Theme::faceFamily);
  // QFontInfo tells the family really used, not the one asked for. If both faces were the same the
  // checks below would prove nothing, so the test stops there.
  const QString systemFace = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  ASSERT_NE(systemFace, plateFace);
  // Cyrillic text and meaning around a Latin label: a font chosen once for the whole plate would
  // fail one of the three checks.
  const Content content =
      Content::translation("Оплатите арнону", {GlossaryTerm{"arnona", "муниципальный налог"}});
  const PlateBody::Layout body = PlateBody{content, PlateStyle{}}.layout(proposal);
  EXPECT_EQ(QFontInfo(body.text->font).family(), systemFace);
  EXPECT_EQ(QFontInfo(body.terms[0].label.font).family(), plateFace);
  EXPECT_EQ(QFontInfo(body.terms[0].meaning.font).family(), systemFace);
  const PlateBody::Layout latin = PlateBody{Content::translation("Pay", {}), PlateStyle{}}.layout(proposal);
  EXPECT_EQ(QFontInfo(latin.text->font).family(), plateFace);
}

TEST_F(PlateLayout, CopyMarkIsCompactBelow190PointsAndNeverWithoutASize) {
  const Content content = Content::translation("Hello", {});
  const PlateStyle style;
  struct Row {
    std::optional<platform::Size> size;
    bool compact;
  };
  // The limit is strict: 189 is compact and 190 is not. Without a size there is no width to
  // compare, and the full mark is used.
  for (const Row& row : {Row{platform::Size{189, 60}, true}, Row{platform::Size{190, 60}, false},
                         Row{std::nullopt, false}}) {
    EXPECT_EQ((PlateView{content, style, row.size, CopySign::offered}.layout().chipCompact), row.compact)
        << (row.size ? row.size->width : -1);
  }
  // The compact mark is the symbol alone: narrower than the one with its word.
  const CopySignView compactCopy{false, true, style.theme};
  const CopySignView copy{false, false, style.theme};
  const CopySignView copied{true, false, style.theme};
  EXPECT_LT(compactCopy.size().width() + 20, copy.size().width());
  EXPECT_LT(copy.size().width(), copied.size().width());
  EXPECT_EQ(copied.accessibleName(), "Translation copied");
  // The compact mark shows no word but keeps its full accessible name, so a screen reader still
  // announces what a click does.
  EXPECT_EQ(compactCopy.accessibleName(), "Click to copy the translation");
}

TEST_F(PlateLayout, WithoutASizeThePlateIsItsBody) {
  const Content content = Content::translation("Hello there", {GlossaryTerm{"shalom", "greeting"}});
  const PlateView view{content, PlateStyle{}, std::nullopt, CopySign::hidden};
  const PlateView::Layout layout = view.layout();
  // A view without a size has to measure its body in this same proposal, or the two sizes could
  // differ.
  const platform::Size body = PlateBody::measure(content, PlateStyle{}, proposal);
  EXPECT_EQ(layout.plate, QSizeF(body.width, body.height));
}

// At its first instant a plate is 0.9 of its size, 8 points nearer its
// text and transparent; under Reduce Motion it only fades.
// A body measured in the width offered and then drawn at the width it took
// is set in the same lines, at the same places, as one set at that width
// alone; and offered less than it needs, it wraps anew.
TEST_F(PlateLayout, ABodyDrawnAtTheWidthItTookWrapsAsSetThere) {
  PlateStyle style;
  // A single line, a sentence that wraps, an explicit line break, and a Hebrew word inside
  // English, where the order of characters and their places on the line differ.
  const std::vector<std::string> texts = {
      "Closed on Friday.",
      "Residents are asked to pay the arnona for the second half of the year by 15 March.",
      "Line one\nand a second, much longer line that wraps at the plate's edge somewhere along the way",
      "\u05e2\u05d3\u05db\u05d5\u05df inside an English sentence that runs on for a while, 14:30 sharp"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Content content = Content::translation(text, {GlossaryTerm{"arnona", "municipal property tax"}});
    const QSizeF took = PlateBody{content, style}.layout(proposal).size;
    // Rounded up, never down: a width of 200.3 becomes 201. At 200 the longest line would no
    // longer fit and would wrap anew.
    const double width = std::ceil(took.width());
    const PlateBody::Layout drawn = PlateBody{content, style}.layout({width, proposal.height});
    // The reference is built without PlateBody: the same text and font, in the width left once the
    // margin is taken off both sides.
    const TextBlock alone = TextBlock::make(text, Theme::translationFont(text, style.textSize), style.textSize, 2,
                                            width - 2 * PlateBody::marginX);
    ASSERT_TRUE(drawn.text);
    // Fatal, since the loop reads the same line index from both layouts.
    ASSERT_EQ(drawn.text->layout->lineCount(), alone.layout->lineCount());
    for (int i = 0; i < alone.layout->lineCount(); ++i) {
      const QTextLine a = drawn.text->layout->lineAt(i);
      const QTextLine b = alone.layout->lineAt(i);
      // Start and length show that the breaks fall at the same characters; position and natural
      // width show that the lines also sit at the same places.
      EXPECT_EQ(a.textStart(), b.textStart());
      EXPECT_EQ(a.textLength(), b.textLength());
      EXPECT_EQ(a.position(), b.position());
      EXPECT_DOUBLE_EQ(a.naturalTextWidth(), b.naturalTextWidth());
    }
    // The size reported is what the text needs, not the rounded width it was offered, so laying a
    // body out again doesn't make it grow.
    EXPECT_EQ(drawn.size, took);
    // Narrower than its longest line, it wraps into more lines.
    const PlateBody::Layout narrower = PlateBody{content, style}.layout({width - 40, proposal.height});
    // The count may stay equal where later lines have room for the words pushed down; the width
    // below is the firm limit.
    EXPECT_GE(narrower.text->layout->lineCount(), alone.layout->lineCount());
    EXPECT_LE(narrower.text->size.width(), width - 40 - 2 * PlateBody::marginX);
  }
}

TEST(PlateAppearTest, EntranceStartsSmallerNearerAndTransparent) {
  const QRectF plate(100, 200, 300, 80);
  struct Row {
    bool fromAbove;
    bool reduceMotion;
    double scale;
    QPointF anchor;
    double offsetY;
    double blur;
  };
  // Y grows downwards. Without fromAbove the plate grows from its top-left corner and starts 8
  // points higher; with it, from the bottom-left corner and 8 points lower. Reduce Motion keeps
  // the anchor, which has no effect at scale 1.
  const Row rows[] = {
      {false, false, 0.9, plate.topLeft(), -8, 5},
      {true, false, 0.9, plate.bottomLeft(), 8, 5},
      {false, true, 1, plate.topLeft(), 0, 0},
      {true, true, 1, plate.bottomLeft(), 0, 0},
  };
  for (const Row& row : rows) {
    const PlateAppear::Effect first = PlateAppear{row.fromAbove, 0, row.reduceMotion}.effect(plate);
    EXPECT_DOUBLE_EQ(first.scale, row.scale);
    EXPECT_EQ(first.scaleAnchor, row.anchor);
    EXPECT_DOUBLE_EQ(first.offsetY, row.offsetY);
    EXPECT_DOUBLE_EQ(first.blurRadius, row.blur);
    // Expected in each row, so the fade is the one part of the entrance that Reduce Motion leaves.
    EXPECT_DOUBLE_EQ(first.opacity, 0);
    const PlateAppear::Effect settled = PlateAppear{row.fromAbove, 1, row.reduceMotion}.effect(plate);
    EXPECT_DOUBLE_EQ(settled.scale, 1);
    EXPECT_DOUBLE_EQ(settled.offsetY, 0);
    EXPECT_DOUBLE_EQ(settled.blurRadius, 0);
    EXPECT_DOUBLE_EQ(settled.opacity, 1);
  }
  // A spring past its target never shows more than fully opaque nor a
  // negative blur.
  const PlateAppear::Effect overshoot = PlateAppear{false, 1.05, false}.effect(plate);
  EXPECT_DOUBLE_EQ(overshoot.opacity, 1);
  EXPECT_DOUBLE_EQ(overshoot.blurRadius, 0);
}

TEST(LoadingDotsTest, OneDotLitPerStepAndNoneUnderReduceMotion) {
  const platform::WallTime reference{std::chrono::seconds{978307200}};
  // Three steps of 0.28 seconds make a cycle of 0.84, which starts at the reference. 281 ms is
  // just into step 1, 839 ms is still in step 2, and 841 ms wraps round to 0. The times sit a
  // millisecond off each boundary, so floating-point rounding can't decide the result.
  const LoadingDots dots{false, 0.28};
  EXPECT_EQ(dots.phaseAt(reference), 0);
  EXPECT_EQ(dots.phaseAt(reference + std::chrono::milliseconds(279)), 0);
  EXPECT_EQ(dots.phaseAt(reference + std::chrono::milliseconds(281)), 1);
  EXPECT_EQ(dots.phaseAt(reference + std::chrono::milliseconds(839)), 2);
  EXPECT_EQ(dots.phaseAt(reference + std::chrono::milliseconds(841)), 0);
  // At this time a dot would otherwise be lit; -1 matches no dot's index.
  EXPECT_EQ((LoadingDots{true, 0.28}.phaseAt(reference + std::chrono::milliseconds(281))), -1);
  EXPECT_EQ(LoadingDots::size(), QSizeF(28, 16));
}

}  // namespace
