#include <gtest/gtest.h>

#include <string>

#include "core/AsWritten.h"
#include "core/TargetLanguage.h"

namespace {

// The passes in the order the translator runs them, each on what the one
// before left.
std::string asWritten(const std::string& translation, const std::string& source,
                      TargetLanguage language) {
  std::string text = AsWritten::keepTimes(translation, source, language);
  text = AsWritten::keepDates(text, source, language);
  return AsWritten::keepPunctuation(text, source);
}

TEST(AsWrittenPasses, WorkTogetherInTheTranslatorsOrder) {
  struct Case {
    const char* name;
    TargetLanguage language;
    std::string source;
    std::string translation;
    std::string expected;
  };
  const Case cases[] = {
      {"date, time and a final stop the Hebrew lacks", TargetLanguage::english,
       "הפגישה ב-5.3.2024 בשעה 14:30", "The meeting is on March 5, 2024 at 2:30 PM.",
       "The meeting is on 5.3.2024 at 14:30"},
      {"two lines, the Hebrew's stop kept", TargetLanguage::russian,
       "נפגשים ב-9:00 בבוקר.\nביום 1.2", "Встречаемся в 9:00!\n1 февраля.",
       "Встречаемся в 9:00 утра\n1.2"},
      {"French hour and date", TargetLanguage::french, "ב-14:30, 1.3", "À 14 h 30, le 1er mars.",
       "À 14:30, le 1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asWritten(c.translation, c.source, c.language), c.expected);
  }
}

}  // namespace
