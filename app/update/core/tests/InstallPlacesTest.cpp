#include "app/update/core/InstallPlaces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::TestFolder;

TEST(UpdateWorkDirectory, FollowsTheCachesFolderOfTheUser) {
  struct Case {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"/cache", "/home/dana", "/cache/com.tavrinlabs.hovra/Update"},
      {std::nullopt, "/home/dana", "/home/dana/.cache/com.tavrinlabs.hovra/Update"},
      {"", "/home/dana", "/home/dana/.cache/com.tavrinlabs.hovra/Update"},
      {"relative/cache", "/home/dana", "/home/dana/.cache/com.tavrinlabs.hovra/Update"},
      {"/cache", std::nullopt, "/cache/com.tavrinlabs.hovra/Update"},
      {std::nullopt, std::nullopt, fs::temp_directory_path() / "com.tavrinlabs.hovra/Update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg.value_or("(none)")) + " " + std::string(c.home.value_or("(none)")));
    EXPECT_EQ(updateWorkDirectory(c.xdg, c.home), c.expected);
  }
}

// Answers of the filesystem for canReplaceBundle, by path.
struct FakePlaces {
  std::set<fs::path> missing = {};
  std::set<fs::path> readOnly = {};
  std::set<fs::path> unwritable = {};

  BundlePlaceProbe probe() const {
    return {
        .exists = [this](const fs::path& p) { return !missing.contains(p); },
        .writable = [this](const fs::path& p) { return !unwritable.contains(p); },
        .onReadOnlyFilesystem = [this](const fs::path& p) { return readOnly.contains(p); },
    };
  }
};

TEST(CanReplaceBundle, OnlyAWritableBuildOutsideMountedVolumes) {
  struct Case {
    fs::path bundle;
    FakePlaces places;
    bool expected;
  };
  const fs::path home = "/home/dana/Applications/Hovra.app";
  const std::vector<Case> cases = {
      {home, {}, true},
      {"/opt/Hovra.app", {}, true},
      {"/media/dana/stick/Hovra.app", {}, false},
      {"/run/media/dana/stick/Hovra.app", {}, false},
      {"/mnt/share/Hovra.app", {}, false},
      {"/Volumes/Hovra/Hovra.app", {}, false},
      {"/private/var/folders/AppTranslocation/1234/d/Hovra.app", {}, false},
      // Only at the start, and only whole folder names.
      {"/home/dana/mnt/Hovra.app", {}, true},
      {"/home/dana/Volumes/Hovra.app", {}, true},
      {"/mediacentre/Hovra.app", {}, true},
      {"/home/dana/AppTranslocationX/Hovra.app", {}, true},
      {home, {.missing = {home}}, false},
      {home, {.readOnly = {home}}, false},
      {home, {.unwritable = {home}}, false},
      {home, {.unwritable = {home.parent_path()}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle.string());
    EXPECT_EQ(canReplaceBundle(c.bundle, c.places.probe()), c.expected);
  }
}

TEST(CanReplaceBundle, AsksTheFilesystemItself) {
  TestFolder folder;
  const fs::path bundle = folder.path() / "Applications" / "Hovra.app";
  EXPECT_FALSE(canReplaceBundle(bundle));
  fs::create_directories(bundle);
  EXPECT_TRUE(canReplaceBundle(bundle));
}

TEST(InstallWorkFolder, StaysOnTheBundlesFilesystem) {
  TestFolder home;
  const fs::path bundle = home.path() / "Applications" / "Hovra.app";
  fs::create_directories(bundle);
  // Not made yet: it would be made where its nearest existing folder lies.
  const fs::path work = home.path() / ".cache" / "com.tavrinlabs.hovra" / "Update";
  EXPECT_EQ(installWorkFolder(work, bundle), work);

  // A caches folder on another filesystem than the bundle's.
  const fs::path otherFilesystem = "/dev/shm";
  struct stat here {}, there {};
  if (::stat(home.path().c_str(), &here) != 0 || ::stat(otherFilesystem.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second filesystem to put the caches folder on";
  EXPECT_EQ(installWorkFolder(otherFilesystem / "hovra-no-such-cache" / "Update", bundle),
            home.path() / "Applications" / ".Hovra-update");
}

TEST(IsPreviousBundlePlace, OnlyPreviousAppInEitherWorkFolder) {
  const fs::path bundle = "/home/dana/Applications/Hovra.app";
  const fs::path work = "/home/dana/.cache/com.tavrinlabs.hovra/Update";
  struct Case {
    fs::path previous;
    bool expected;
  };
  const std::vector<Case> cases = {
      {work / "Previous.app", true},
      {"/home/dana/Applications/.Hovra-update/Previous.app", true},
      {"/home/dana/.cache/com.tavrinlabs.hovra/Update/./Previous.app", true},
      {work / "Other.app", false},
      {work / "x/../../Update2/Previous.app", false},
      {work / "Unpacked" / "Previous.app", false},
      {"/home/dana/Previous.app", false},
      {"/home/dana/Applications/Previous.app", false},
      {"Previous.app", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.previous.string());
    EXPECT_EQ(isPreviousBundlePlace(c.previous, bundle, work), c.expected);
  }
}

}  // namespace
