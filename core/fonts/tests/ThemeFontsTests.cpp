#include "core/fonts/ThemeFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "core/fonts/QtColor.h"
#include "core/PlateTheme.h"

namespace {

const QString kFace = QString::fromUtf8(Theme::faceFamily);
const QString kHebrewFace = QString::fromUtf8(Theme::hebrewFamily);

// Every test registers the fetched fonts before its first font request. ctest
// runs each test in its own process, so whichever test runs first also
// exercises the first registration.
class ThemeFonts : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Theme::registerFonts(HOVRA_FONTS_DIR)); }
};

QString systemFamily() {
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

TEST_F(ThemeFonts, BothFacesResolve) {
  EXPECT_TRUE(Theme::fontsAvailable());
  EXPECT_EQ(QFontInfo(Theme::font(12)).family(), kFace);
  EXPECT_EQ(QFontInfo(Theme::hebrewFont(12)).family(), kHebrewFace);
}

TEST_F(ThemeFonts, FaceComesAtTheAskedSizeAndWeight) {
  struct Case {
    QFont::Weight weight;
    const char* style;
  };
  const Case cases[] = {
      {QFont::ExtraLight, "ExtraLight"}, {QFont::Light, "Light"},
      {QFont::Normal, "Regular"},        {QFont::Medium, "Medium"},
      {QFont::DemiBold, "SemiBold"},     {QFont::Bold, "Bold"},
      {QFont::ExtraBold, "ExtraBold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const QFont font = Theme::font(15, c.weight);
    EXPECT_EQ(font.family(), kFace);
    EXPECT_EQ(font.pixelSize(), 15);
    EXPECT_EQ(font.weight(), c.weight);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), kFace);
    EXPECT_EQ(info.pixelSize(), 15);
    EXPECT_EQ(info.styleName(), c.style);
  }
}

TEST_F(ThemeFonts, FractionalSizesKeepTheirFraction) {
  const QFont font = Theme::font(13.5, QFont::Medium);
  EXPECT_EQ(font.family(), kFace);
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  EXPECT_NEAR(font.pointSizeF() * dpi / 72.0, 13.5, 1e-9);
}

TEST_F(ThemeFonts, HebrewFaceIsRegularWhateverTheSize) {
  for (int size : {11, 20, 34}) {
    const QFont font = Theme::hebrewFont(size);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), kHebrewFace);
    EXPECT_EQ(info.pixelSize(), size);
    EXPECT_EQ(info.styleName(), "Regular");
  }
}

TEST_F(ThemeFonts, CyrillicTranslationsUseTheSystemFont) {
  struct Case {
    const char* label;
    const char* text;
    bool systemFont;
  };
  const Case cases[] = {
      {"english", "City tax due on Sunday", false},
      {"french", "Taxe municipale \xC3\xA0 payer dimanche", false},
      {"empty", "", false},
      {"russian", "\xD0\x93\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4\xD1\x81\xD0\xBA\xD0\xBE\xD0\xB9", true},
      {"one cyrillic letter", "arnona \xD1\x91", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QFont font = Theme::translationFont(c.text, 17, QFont::DemiBold);
    EXPECT_EQ(font.family(), c.systemFont ? systemFamily() : kFace);
    EXPECT_EQ(font.pixelSize(), 17);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
  }
}

TEST_F(ThemeFonts, LaterRegistrationsKeepTheFirstAnswer) {
  EXPECT_TRUE(Theme::registerFonts("/nonexistent/fonts"));
  EXPECT_TRUE(Theme::registerFonts());
  EXPECT_TRUE(Theme::fontsAvailable());
}

// Run alone by ctest, these are the process's first registration and first
// font requests, racing each other.
TEST(ThemeFontsThreads, ConcurrentFirstCallsAllSeeTheFaces) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::atomic<int> resolved{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      if (Theme::registerFonts(HOVRA_FONTS_DIR) && Theme::fontsAvailable() &&
          Theme::font(14).family() == kFace) {
        ++resolved;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(resolved.load(), kThreads);
}

TEST(QtColor, KeepsTheBytesAtFullOpacity) {
  for (RgbColor color : {Theme::blue, Theme::paper, RgbColor{0, 0, 0}, RgbColor{255, 255, 255},
                         PlateTheme::night().ringColor()}) {
    const QColor q = toQColor(color);
    EXPECT_EQ(q.spec(), QColor::Rgb);
    EXPECT_EQ(q.red(), color.red);
    EXPECT_EQ(q.green(), color.green);
    EXPECT_EQ(q.blue(), color.blue);
    EXPECT_EQ(q.alpha(), 255);
  }
}

}  // namespace
