#include "platform/linux/atspi/ToolkitQuirks.h"

#include <gtest/gtest.h>

namespace {

namespace quirks = platform::linux_qt::quirks;

TEST(ToolkitQuirks, QtsToolkitNameMeansUtf16Counts) {
  EXPECT_TRUE(quirks::countsUtf16("Qt"));
  EXPECT_TRUE(quirks::countsUtf16("QT"));
  EXPECT_FALSE(quirks::countsUtf16("GTK"));
  EXPECT_FALSE(quirks::countsUtf16("Q"));
  EXPECT_FALSE(quirks::countsUtf16(""));
}

}  // namespace
