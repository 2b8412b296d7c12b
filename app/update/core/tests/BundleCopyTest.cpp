#include "app/update/core/BundleCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/update/core/tests/SampleBundle.h"

namespace {

namespace fs = std::filesystem;
using update_testing::BundleFolder;
using update_testing::treeSnapshot;
using update_testing::writeSampleBundle;

// The names in a folder, hidden ones included.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

class BundleCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSampleBundle(source());
    fs::create_directories(applications());
  }

  fs::path source() const { return folder.path() / "media" / "Hovra.app"; }
  fs::path applications() const { return folder.path() / "Applications"; }
  fs::path destination() const { return applications() / "Hovra.app"; }

  BundleFolder folder;
};

TEST_F(BundleCopyTest, CopyKeepsEveryEntryItsKindModeAndContent) {
  const auto before = treeSnapshot(source());
  ASSERT_TRUE(copyBundle(source(), destination()));
  EXPECT_EQ(treeSnapshot(destination()), before);
  EXPECT_EQ(treeSnapshot(source()), before);
  EXPECT_EQ(fs::status(destination()).permissions(), fs::status(source()).permissions());
  // Nothing else is left beside it.
  EXPECT_EQ(namesIn(applications()), std::vector<std::string>{"Hovra.app"});
}

TEST_F(BundleCopyTest, ACopyThatFailsPartWayLeavesNothingBehind) {
  // Stopped at the first entry, in the middle and at the last one.
  const std::size_t entries = treeSnapshot(source()).size() + 1;
  for (const std::size_t stopAt : {std::size_t{1}, entries / 2, entries}) {
    SCOPED_TRACE(stopAt);
    std::size_t seen = 0;
    const auto copied = copyBundle(source(), destination(), [&](const fs::path&) -> std::expected<void, std::string> {
      if (++seen == stopAt) return std::unexpected("the disk is full");
      return {};
    });
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), "the disk is full");
    EXPECT_TRUE(namesIn(applications()).empty());
  }
}

TEST_F(BundleCopyTest, RefusesWhatItCannotCopy) {
  const std::string planted = "someone else's";
  fs::create_directories(destination());
  std::ofstream(destination() / "keep") << planted;

  struct Case {
    const char* name;
    fs::path source;
    fs::path destination;
  };
  const std::vector<Case> cases = {
      {"an existing destination", source(), destination()},
      {"a missing source", folder.path() / "nowhere" / "Hovra.app", applications() / "Other.app"},
      {"a file as source", source() / "Contents" / "Info.plist", applications() / "Other.app"},
      {"a destination folder that is missing", source(), folder.path() / "missing" / "Hovra.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copied = copyBundle(c.source, c.destination);
    ASSERT_FALSE(copied);
    EXPECT_FALSE(copied.error().empty());
  }
  EXPECT_EQ(namesIn(applications()), std::vector<std::string>{"Hovra.app"});
  EXPECT_EQ(platform::testing::TestFolder::read(destination() / "keep"), planted);
}

TEST_F(BundleCopyTest, RemoveTreeTakesReadOnlyFoldersToo) {
  ASSERT_TRUE(copyBundle(source(), destination()));
  removeTree(destination());
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination())));
}

}  // namespace
