#include <gtest/gtest.h>

#include <string>

#include "core/AsWritten.h"
#include "core/tests/AsWrittenCases.h"

namespace {

using namespace aswritten_testing;

TEST(AsWrittenPasses, WorkTogetherInTheTranslatorsOrder) {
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
  expectCases(AsWritten::keepAll, cases);
}

}  // namespace
