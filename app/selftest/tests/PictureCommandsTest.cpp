// The picture commands' own rules, in the test process: which store and
// model they take, how they print places and times, and which windows the
// window probe reads.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/selftest/PictureCommands.h"
#include "app/selftest/tests/ToyQuickModel.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "platform/testing/TestFolder.h"

namespace {

using platform::testing::TestFolder;
using Args = std::vector<std::string>;
using selftest_testing::installToyAsQuick;

// Files of the model's sizes; only their sizes count for "installed".
void installSizesOnly(const std::filesystem::path& store, const ocr::OCRModel& model) {
  // resize_file needs an existing file, so each one is created and its stream closed first. It
  // then grows to the catalog's size without the test writing any content; such a model passes the
  // size check but cannot be loaded.
  for (const ocr::OCRModelFile& file : model.files()) {
    const auto path = store / file.path;
    std::filesystem::create_directories(path.parent_path());
    { std::ofstream touch(path); }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(file.bytes));
  }
}

// A --model that is known but not installed skips the preference: "accurate" asked for and "quick"
// preferred gives "compact", the first installed in catalog order. An unknown id, or --model with
// no value, counts as not asked, and the preference is tried.
TEST(PictureCommands, PickModelPrefersTheNamedThenTheStoredOneWhenInstalled) {
  TestFolder quickOnly;
  installToyAsQuick(quickOnly.path());
  TestFolder quickAndCompact;
  installToyAsQuick(quickAndCompact.path());
  installSizesOnly(quickAndCompact.path(), ocr::OCRModelCatalog::compact());
  TestFolder empty;

  struct Case {
    const char* name;
    // A reference, so that rows share the folders above; those are declared before the table and
    // outlive it.
    const TestFolder& store;
    Args arguments;
    std::string preferred;
    std::optional<std::string> picked;
  };
  const std::vector<Case> cases{
      {"nothing asked: the first installed", quickAndCompact, {}, "", "compact"},
      {"--model names an installed one", quickAndCompact, {"--model", "quick"}, "compact", "quick"},
      {"--model not installed falls to catalog order, not the preference", quickAndCompact,
       {"--model", "accurate"}, "quick", "compact"},
      {"an unknown --model falls to the preference", quickAndCompact, {"--model", "Quick"}, "quick", "quick"},
      {"--model as the last argument falls to the preference", quickAndCompact, {"--model"}, "quick", "quick"},
      {"the preference when installed", quickAndCompact, {}, "quick", "quick"},
      {"the only installed one", quickOnly, {"--model", "compact"}, "accurate", "quick"},
      {"none installed", empty, {"--model", "quick"}, "quick", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picked = SelfTest::pickModel(ocr::OCRModelStore(c.store.path()), c.arguments, c.preferred);
    // Fatal on a mismatch, so that below a picked model implies an expected id and *c.picked is
    // valid.
    ASSERT_EQ(picked.has_value(), c.picked.has_value());
    if (picked) {
      EXPECT_EQ(picked->id, *c.picked);
    }
  }
}

// Other tests rely on this: a toy file of another size would make the store look incomplete, and
// pickModel would pass the model over.
TEST(PictureCommands, TheToyQuickModelHasTheCatalogSizes) {
  TestFolder store;
  installToyAsQuick(store.path());
  const ocr::OCRModelStore quickStore(store.path());
  EXPECT_TRUE(quickStore.isInstalled(ocr::OCRModelCatalog::quick()));
  EXPECT_EQ(quickStore.bytesToFetch(ocr::OCRModelCatalog::quick()), 0);
}

TEST(PictureCommands, ModelsDirNamesTheStoreMadeAbsolute) {
  const ocr::OCRModelStore application("/application/models");
  EXPECT_EQ(SelfTest::modelStore(Args{"hovra"}, application).directory(), "/application/models");
  EXPECT_EQ(SelfTest::modelStore(Args{"hovra", "--models-dir", "/elsewhere"}, application).directory(),
            "/elsewhere");
  // A relative name is resolved against the process's current directory. The folders need not
  // exist, as only the path is compared.
  EXPECT_EQ(SelfTest::modelStore(Args{"hovra", "--models-dir", "here"}, application).directory(),
            std::filesystem::current_path() / "here");
  // As the last argument it names nothing.
  EXPECT_EQ(SelfTest::modelStore(Args{"hovra", "--models-dir"}, application).directory(), "/application/models");
}

TEST(PictureCommands, OnlyFiniteCoordinatesWithinTheWholeNumberRangePrint) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    bool printable;
  };
  // The accepted range runs from -2^63, included, to 2^63, excluded. The rows sit right at its
  // edges: doubles just below 2^63 are 1024 apart and those just beyond -2^63 are 2048 apart, so
  // the values tested are the nearest neighbours on each side.
  const std::vector<Case> cases{
      {0, true},        {-0.5, true},      {10.7, true},         {-0x1p63, true},  {0x1p63 - 1024, true},
      {0x1p63, false},  {-0x1p63 - 2048, false}, {1e300, false}, {-1e300, false}, {inf, false},
      {-inf, false},    {std::nan(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SelfTest::isPrintableCoordinate(c.value), c.printable);
  }
  EXPECT_EQ(SelfTest::pointRefusal("inf", "20"),
            "point refused: inf,20 (coordinates must be finite and within the 64-bit whole-number range)");
}

TEST(PictureCommands, PlacesAndTimesPrintAsTheReportsWriteThem) {
  // Coordinates are cut towards zero: -3.9 becomes -3, where rounding down would give -4.
  EXPECT_EQ(SelfTest::pointText(10.7, 20.2), "10,20");
  EXPECT_EQ(SelfTest::pointText(-3.9, 0.99), "-3,0");
  // Grown outwards: the origin rounds down, the far edges up.
  EXPECT_EQ(SelfTest::integralRectText({12.5, 40.2, 299.6, 27.7}), "(12.0, 40.0, 301.0, 28.0)");
  // The far edge is rounded, not the width: x runs from -1.5 to -0.5, which grows to -2 and 0, so
  // a width of 1 becomes 2. In the row above, 12.5 + 299.6 = 312.1 grows to 313, and 313 - 12 =
  // 301.
  EXPECT_EQ(SelfTest::integralRectText({-1.5, 0, 1, 1}), "(-2.0, 0.0, 2.0, 1.0)");
  EXPECT_EQ(SelfTest::fixedText(2.449, 1), "2.4");
  // Fixed text is rounded, unlike the points and the milliseconds: the double nearest 0.05 lies
  // slightly above it and so goes up to 0.1.
  EXPECT_EQ(SelfTest::fixedText(0.05, 1), "0.1");
  // Part of a millisecond is dropped, so 12.999 ms counts as 12.
  EXPECT_EQ(SelfTest::wholeMilliseconds(std::chrono::microseconds(12'999)), "12");
}

// A window yields its bounds only if it belongs to the process asked about, lies at level 0 and
// has bounds made of numbers. Each refused row differs from the accepted one in a single field, so
// a failure points to the rule that broke.
TEST(PictureCommands, WindowBoundsTakeOnlyTheApplicationsOrdinaryWindows) {
  const platform::Rect bounds{10, 20, 300, 200};
  struct Case {
    const char* name;
    platform::OnScreenWindow window;
    std::optional<platform::Rect> expected;
  };
  const std::vector<Case> cases{
      {"its ordinary window", {42, 7, bounds, 0}, bounds},
      {"another process's window", {43, 7, bounds, 0}, std::nullopt},
      {"no owner", {std::nullopt, 7, bounds, 0}, std::nullopt},
      {"a floating level", {42, 7, bounds, 3}, std::nullopt},
      {"no level", {42, 7, bounds, std::nullopt}, std::nullopt},
      {"no bounds", {42, 7, std::nullopt, 0}, std::nullopt},
      {"bounds that are no numbers", {42, 7, platform::Rect{std::nan(""), 0, 10, 10}, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SelfTest::windowBounds(c.window, 42), c.expected);
  }
}

TEST(PictureCommands, ProbePointsLieAtTheWindowsFractionsInBottomLeftPoints) {
  // A window 200 wide and 400 high with its top-left corner at (100, 50) on
  // a main display 768 points high.
  const auto points = SelfTest::probePoints({100, 50, 200, 400}, 768);
  // Heights are turned over by 768 - (50 + f * 400): a quarter of the way down gives 768 - 150 =
  // 618. The first five points run down the middle, x = 200, at 0.25, 0.4, 0.55, 0.7 and 0.85; the
  // last two lie at half height, a quarter and three quarters across.
  const std::vector<platform::Point> expected{{200, 618}, {200, 558}, {200, 498}, {200, 438},
                                              {200, 378}, {150, 518}, {250, 518}};
  // Compared as vectors, so the order of the points counts as well as their places.
  EXPECT_EQ(std::vector<platform::Point>(points.begin(), points.end()), expected);
}

}  // namespace
