#include "app/update/core/BundlePlace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/TestFolder.h"

namespace {

TEST(BundlePlace, TransientPlacesByPath) {
  struct Case {
    const char* bundle;
    bool transient;
  };
  const std::vector<Case> cases = {
      {"/media/dana/Hovra 0.5/Hovra.app", true},
      {"/run/media/dana/HOVRA/Hovra.app", true},
      {"/mnt/usb/Hovra.app", true},
      {"/Volumes/Hovra/Hovra.app", true},
      {"/home/dana/.cache/AppTranslocation/5F2A/d/Hovra.app", true},
      {"/home/dana/Applications/Hovra.app", false},
      {"/home/dana/Downloads/Hovra.app", false},
      {"/opt/x/Hovra.app", false},
      // Only whole folder names count.
      {"/mediafiles/Hovra.app", false},
      {"/home/dana/media/Hovra.app", false},
      {"/home/dana/MyAppTranslocation/Hovra.app", false},
      {"/runner/media/Hovra.app", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    EXPECT_EQ(isTransientBundlePlace(c.bundle, [](const std::filesystem::path&) { return false; }), c.transient);
  }
}

TEST(BundlePlace, AReadOnlyFilesystemIsTransientWhereverItIs) {
  std::vector<std::filesystem::path> asked;
  const auto readOnly = [&](const std::filesystem::path& path) {
    asked.push_back(path);
    return true;
  };
  EXPECT_TRUE(isTransientBundlePlace("/opt/x/Hovra.app", readOnly));
  EXPECT_EQ(asked, std::vector<std::filesystem::path>{"/opt/x/Hovra.app"});
}

TEST(BundlePlace, AWritableFolderIsNoTransientPlace) {
  const platform::testing::TestFolder folder;
  EXPECT_FALSE(isOnReadOnlyFilesystem(folder.path()));
  EXPECT_FALSE(isTransientBundlePlace(folder.path()));
  // What cannot be looked at is not taken as read-only.
  EXPECT_FALSE(isOnReadOnlyFilesystem(folder.path() / "missing" / "Hovra.app"));
}

}  // namespace
