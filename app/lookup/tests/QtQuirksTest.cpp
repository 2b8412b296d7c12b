#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/lookup/ToolkitQuirks.h"
#include "platform/SerialWorker.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreens.h"
#include "unicode/Text.h"

namespace {

using platform::AccessibilityError;
using platform::Rect;
using platform::Role;
using platform::TextRange;
using platform::sim::SimAccessibility;
using Read = SimAccessibility::Read;
namespace qt = qt_quirks;

TEST(QtQuirks, ToolkitNamesAndRightToLeftBoxes) {
  EXPECT_TRUE(qt::isQt("Qt"));
  EXPECT_TRUE(qt::isQt("QT"));
  EXPECT_FALSE(qt::isQt("GTK"));
  EXPECT_FALSE(qt::isQt("Q"));
  EXPECT_FALSE(qt::isQt(""));
  EXPECT_EQ(qt::characterBox(Rect{100, 10, 8, 20}, true), (Rect{92, 10, 8, 20}));
  EXPECT_EQ(qt::characterBox(Rect{100, 10, 8, 20}, false), (Rect{100, 10, 8, 20}));
  EXPECT_TRUE(qt::startsRightToLeft(u"123 שלום"));
  EXPECT_FALSE(qt::startsRightToLeft(u"abc שלום"));
  EXPECT_FALSE(qt::startsRightToLeft(u"123"));
}

TEST(QtQuirks, RangeQueriesCoverTheGlyphsOfTheirCharacters) {
  const std::u16string text = u"שלום עולם\nabc def";  // 17 units
  const auto piece = [&](std::int64_t from, std::int64_t to) { return text.substr(from, to - from); };
  const struct {
    const char* what;
    std::int64_t start, end;
    qt::RangeQuery expected;
  } cases[] = {
      // Left to right: the character at the range's end is taken in, so one less.
      {"latin word", 11, 14, {11, 13, std::nullopt}},
      // Right to left: each box lies at the character before, so one on.
      {"hebrew word", 0, 4, {1, 4, std::nullopt}},
      // The paragraph's terminator stays out.
      {"hebrew line with its break", 5, 10, {6, 9, std::nullopt}},
      {"one character", 11, 12, {11, 11, std::nullopt}},
      {"empty", 3, 3, {3, 3, std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto query = qt::rangeQuery(c.start, c.end, std::int64_t(text.size()), piece);
    EXPECT_EQ(query.first, c.expected.first) << c.what;
    EXPECT_EQ(query.last, c.expected.last) << c.what;
    EXPECT_EQ(query.lastGlyph, c.expected.lastGlyph) << c.what;
  }
  // At the end of a right-to-left text its last character's own box is added.
  const std::u16string hebrew = u"שלום";
  const auto atEnd =
      qt::rangeQuery(0, 4, 4, [&](std::int64_t from, std::int64_t to) { return hebrew.substr(from, to - from); });
  EXPECT_EQ(atEnd.first, 1);
  EXPECT_EQ(atEnd.last, 3);
  EXPECT_EQ(atEnd.lastGlyph, 3);
  EXPECT_EQ(qt::withLastGlyph(Rect{10, 0, 30, 20}, Rect{40, 0, 8, 20}), (Rect{10, 0, 30, 20}));
  EXPECT_EQ(qt::withLastGlyph(Rect{10, 0, 30, 20}, Rect{8, 0, 8, 20}), (Rect{0, 0, 40, 20}));
  EXPECT_EQ(qt::withLastGlyph(Rect{0, 0, 0, 0}, Rect{8, 0, 8, 20}), (Rect{0, 0, 8, 20}));
}

// The reader's boxes of a text as an application answers them: every
// character 10 points wide on one line from x = 100, each answered where the
// caret before it stands when the application is Qt's (one width to the
// right for a right-to-left character), and a range from its first
// character to its last as asked.
class QtBoxesTest : public ::testing::Test {
 protected:
  SimAccessibility::Ref textElement(const std::string& toolkit, const std::string& text,
                                    std::optional<std::int64_t> count = std::nullopt) {
    auto app = ax.addApplication(200, "editor");
    auto element = ax.addChild(app, Role::text, true);
    const std::u16string units = unicode::toUtf16(text);
    element->toolkit(toolkit)
        .frame(Rect{100, 10, 1000, 20})
        .answerCharacterExtents([](std::int64_t at) -> std::expected<Rect, AccessibilityError> {
          return Rect{100 + 10 * double(at), 10, 10, 20};
        })
        .answerRangeExtents([this](TextRange r) -> std::expected<Rect, AccessibilityError> {
          asked.push_back(r);
          return Rect{100 + 10 * double(r.location), 10, 10 * double(r.length), 20};
        });
    if (count) {
      // A long text: only its ranges are answered, each a repeat of `text`.
      element->characterCount(*count).answerTextInRange(
          [units](TextRange r) -> std::expected<std::string, AccessibilityError> {
            std::u16string out;
            for (std::int64_t i = r.location; i < r.location + r.length; ++i) out += units[i % units.size()];
            return unicode::toUtf8(out);
          });
    } else {
      element->value(text);
    }
    return element;
  }

  SimAccessibility ax;
  platform::sim::SimScreens screens{{{1, Rect{0, 0, 1000, 800}, Rect{0, 0, 1000, 800}, 1.0}}};
  platform::sim::ManualExecutor mainThread;
  platform::SerialWorker worker{"accessibility"};
  AccessibilityReader reader{{ax, screens, worker, mainThread, [] { return true; }, {}, 100}};
  std::vector<TextRange> asked;
};

TEST_F(QtBoxesTest, QtsBoxesAreMovedOntoTheirGlyphs) {
  const std::string text = "שלום עולם\nabc def";
  const struct {
    const char* what;
    std::string toolkit;
    TextRange range;
    std::optional<Rect> box;              // what the reader gives
    std::optional<TextRange> rangeAsked;  // the range extents it asks for
  } cases[] = {
      {"hebrew letter in Qt", "Qt", {2, 1}, Rect{110, 10, 10, 20}, std::nullopt},
      {"latin letter in Qt", "Qt", {12, 1}, Rect{220, 10, 10, 20}, std::nullopt},
      {"hebrew word in Qt", "Qt", {0, 4}, Rect{110, 10, 30, 20}, TextRange{1, 3}},
      {"latin word in Qt", "Qt", {11, 3}, Rect{210, 10, 20, 20}, TextRange{11, 2}},
      {"hebrew letter in GTK", "GTK", {2, 1}, Rect{120, 10, 10, 20}, std::nullopt},
      {"hebrew word in GTK", "GTK", {0, 4}, Rect{100, 10, 40, 20}, TextRange{0, 4}},
  };
  for (const auto& c : cases) {
    asked.clear();
    const auto element = textElement(c.toolkit, text);
    EXPECT_EQ(reader.boundsOfRange(c.range, element), c.box) << c.what;
    if (c.rangeAsked) {
      EXPECT_EQ(asked, std::vector<TextRange>{*c.rangeAsked}) << c.what;
    } else {
      EXPECT_TRUE(asked.empty()) << c.what;
      EXPECT_EQ(ax.requestCount(element, Read::characterExtents), 1u) << c.what;
    }
  }
}

TEST_F(QtBoxesTest, ALongQtTextIsReadInTheReadersWindowsForItsBoxes) {
  // 11 units repeated: a Hebrew word, a space, and an emoji (a pair of
  // surrogates) and more Hebrew.
  const std::string piece = "שלום 😀 אב ";
  ASSERT_EQ(unicode::toUtf16(piece).size(), 11u);
  const auto element = textElement("Qt", piece, 20000);
  // A letter deep in the text: moved onto its glyph, its text read once in
  // one window.
  EXPECT_EQ(reader.boundsOfRange({11 * 1000 + 1, 1}, element), (Rect{100 + 10 * 11001.0 - 10, 10, 10, 20}));
  EXPECT_EQ(ax.requestCount(element, Read::textInRange), 1u);
  // The emoji's two units are one character: its own box, not a range's.
  EXPECT_TRUE(reader.boundsOfRange({11 * 1000 + 5, 2}, element));
  EXPECT_TRUE(asked.empty());
  // A right-to-left word's range is asked one character on.
  EXPECT_TRUE(reader.boundsOfRange({11 * 1000, 4}, element));
  EXPECT_EQ(asked, std::vector<TextRange>{(TextRange{11 * 1000 + 1, 3})});
}

}  // namespace
