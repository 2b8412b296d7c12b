#include <gtest/gtest.h>

#include <string>

#include "core/AsWritten.h"
#include "unicode/Text.h"

namespace {

std::string withSign(const std::string& hebrew) {
  return unicode::toUtf8(
      AsWritten::shekel().replacingAll(unicode::toUtf16(hebrew), AsWritten::shekelTemplate));
}

TEST(AsWrittenShekel, AbbreviationAfterADigitBecomesTheSign) {
  struct Case {
    const char* name;
    std::string hebrew;
    std::string expected;
  };
  const Case cases[] = {
      {"quotation mark after a space", "5 ש\"ח", "5 \u20AA"},
      {"gershayim, no space", "5ש\u05F4ח", "5\u20AA"},
      {"no-break space stays", "5\u00A0ש\u201Dח", "5\u00A0\u20AA"},
      {"left double quotation mark", "20 ש\u201Cח לשעה", "20 \u20AA לשעה"},
      {"two apostrophes", "100 ש''ח.", "100 \u20AA."},
      {"two gereshes", "7 ש\u05F3\u05F3ח", "7 \u20AA"},
      {"every match", "5 ש\"ח או 6 ש\"ח", "5 \u20AA או 6 \u20AA"},
      {"a digit of another script", "\u0665 ש\"ח", "\u0665 \u20AA"},
      {"two spaces are too many", "5  ש\"ח", "5  ש\"ח"},
      {"no digit before it", "מחיר ש\"ח", "מחיר ש\"ח"},
      {"a Hebrew letter after it", "5 ש\"חים", "5 ש\"חים"},
      {"one apostrophe is no mark", "5 ש'ח", "5 ש'ח"},
      {"a tab is not a space here", "5\tש\"ח", "5\tש\"ח"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withSign(c.hebrew), c.expected);
  }
}

}  // namespace
