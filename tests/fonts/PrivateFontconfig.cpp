// Built into every test executable. Before main runs, it points fontconfig
// at the build's private configuration (tests/fonts/fonts.conf.in), so text
// is laid out with the same typefaces on every machine, in this process and
// in every program a test starts (they inherit the environment). The one test
// here checks, in each executable, that the configuration is in force.
#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

[[maybe_unused]] const bool privateFontconfigSet = [] {
  ::setenv("FONTCONFIG_FILE", HOVRA_TEST_FONTCONFIG, 1);
  ::unsetenv("FONTCONFIG_PATH");
  ::unsetenv("FONTCONFIG_SYSROOT");
  return true;
}();

std::string text(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// The font fontconfig picks for a family asked for text in a language.
std::string matchedFile(FcConfig* config, const char* family, const char* language) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcLangSet* languages = FcLangSetCreate();
  FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
  FcPatternAddLangSet(pattern, FC_LANG, languages);
  FcLangSetDestroy(languages);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  std::string file = text(match, FC_FILE);
  FcPatternDestroy(match);
  return file;
}

}  // namespace

// Named after the executable, so each one's check is a ctest test of its own.
TEST(PrivateFontconfig, HOVRA_TEST_EXECUTABLE) {
  ASSERT_STREQ(std::getenv("FONTCONFIG_FILE"), HOVRA_TEST_FONTCONFIG);
  FcConfig* config = FcConfigGetCurrent();
  ASSERT_NE(config, nullptr);
  const std::filesystem::path folder = HOVRA_TEST_FONTS_FALLBACK;

  // Every font fontconfig knows is one of the fallback's copies.
  FcPattern* any = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(config, any, objects);
  std::set<std::string> families;
  ASSERT_NE(fonts, nullptr);
  for (int i = 0; i < fonts->nfont; ++i) {
    const std::filesystem::path file = text(fonts->fonts[i], FC_FILE);
    EXPECT_EQ(file.parent_path(), folder) << file;
    families.insert(text(fonts->fonts[i], FC_FAMILY));
  }
  FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(any);
  EXPECT_EQ(families, (std::set<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}))
      << "the fallback's files are missing from " << folder << " (scripts/setup.sh installs fonts-dejavu-core)";

  // Hebrew and Cyrillic text asked for in any family, a Hebrew family a
  // machine may have installed among them, gets the fallback.
  for (const auto& [family, language] : {std::pair{"sans-serif", "he"}, std::pair{"serif", "he"},
                                         std::pair{"Noto Sans Hebrew", "he"}, std::pair{"David CLM", "he"},
                                         std::pair{"sans-serif", "ru"}}) {
    const std::filesystem::path file = matchedFile(config, family, language);
    EXPECT_EQ(file.parent_path(), folder) << family << " for " << language << ": " << file;
  }
}
