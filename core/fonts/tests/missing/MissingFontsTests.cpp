// Without the font files every request falls back to the system font. This
// runs in a process of its own: registration happens once per process.
#include "core/fonts/ThemeFonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// A folder holding the real font data under names that must not be
// registered, and no TrueType file.
class MissingFonts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString fonts = QStringLiteral(HOVRA_FONTS_DIR);
    ASSERT_TRUE(QFile::copy(fonts + "/AtkinsonHyperlegibleNext_700Bold.ttf",
                            dir_.filePath("AtkinsonHyperlegibleNext_700Bold.otf")));
    ASSERT_TRUE(QFile::copy(fonts + "/FrankRuhlLibre_400Regular.ttf",
                            dir_.filePath("FrankRuhlLibre_400Regular.ttf.off")));
    ASSERT_TRUE(QFile::copy(fonts + "/AtkinsonHyperlegibleNext-OFL.txt",
                            dir_.filePath("AtkinsonHyperlegibleNext-OFL.txt")));
    EXPECT_FALSE(Theme::registerFonts(dir_.path().toStdString()));
  }

  static QFont systemFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

 private:
  QTemporaryDir dir_;
};

TEST_F(MissingFonts, FacesDoNotResolve) {
  EXPECT_FALSE(Theme::fontsAvailable());
  EXPECT_NE(QFontInfo(Theme::font(12)).family(), QString::fromUtf8(Theme::faceFamily));
  EXPECT_NE(QFontInfo(Theme::hebrewFont(12)).family(), QString::fromUtf8(Theme::hebrewFamily));
}

TEST_F(MissingFonts, RequestsGiveTheSystemFontAtTheAskedSizeAndWeight) {
  const QFont bold = Theme::font(15, QFont::Bold);
  EXPECT_EQ(bold.family(), systemFont().family());
  EXPECT_EQ(bold.pixelSize(), 15);
  EXPECT_EQ(bold.weight(), QFont::Bold);
  EXPECT_EQ(QFontInfo(bold).pixelSize(), 15);

  const QFont translation = Theme::translationFont("Building committee", 16, QFont::Medium);
  EXPECT_EQ(translation.family(), systemFont().family());
  EXPECT_EQ(translation.pixelSize(), 16);
  EXPECT_EQ(translation.weight(), QFont::Medium);

  const QFont hebrew = Theme::hebrewFont(22);
  EXPECT_EQ(hebrew.family(), systemFont().family());
  EXPECT_EQ(hebrew.pixelSize(), 22);
  EXPECT_EQ(hebrew.weight(), QFont::Normal);
}

}  // namespace
