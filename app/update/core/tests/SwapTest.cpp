#include "app/update/core/Swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/update/core/tests/FailingFiles.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::TestFolder;
using update_testing::FailingFiles;
using Op = FailingFiles::Op;

// A place with a build, a new build beside it and a work folder.
struct Places {
  TestFolder root;
  fs::path bundle = root.path() / "Applications" / "Hovra.app";
  fs::path work = root.path() / "cache" / "Update";
  fs::path incoming = work / "Unpacked" / "Hovra.app";
  fs::path previous = work / "Previous.app";

  Places() {
    root.write("Applications/Hovra.app/Contents/version", "old");
    root.write("cache/Update/Unpacked/Hovra.app/Contents/version", "new");
  }

  // What stands at each of the paths: the version file's text, or "-".
  std::map<std::string, std::string> look() const {
    std::map<std::string, std::string> seen;
    const std::map<std::string, fs::path> places = {
        {"bundle", bundle}, {"incoming", incoming}, {"previous", previous}, {"named", work / "Hovra.app"}};
    for (const auto& [name, path] : places) {
      seen[name] = fs::exists(path / "Contents" / "version")
                       ? TestFolder::read(path / "Contents" / "version")
                       : "-";
    }
    return seen;
  }
};

TEST(SwapIn, PutsTheNewBuildInPlaceAndTheOldOneAside) {
  struct Case {
    const char* name;
    std::vector<FailingFiles::Failure> failures;
    bool succeeds;
    std::map<std::string, std::string> after;  // bundle, incoming, previous, named
    bool stranded = false;
  };
  const std::error_code refused = std::make_error_code(std::errc::invalid_argument);
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  const std::vector<Case> cases = {
      {"exchanged", {}, true, {{"bundle", "new"}, {"incoming", "-"}, {"previous", "old"}, {"named", "-"}}},
      {"the filesystem cannot exchange: two renames",
       {{Op::exchange, 1, refused}},
       true,
       {{"bundle", "new"}, {"incoming", "-"}, {"previous", "old"}, {"named", "-"}}},
      {"the exchange is denied",
       {{Op::exchange, 1, denied}},
       false,
       {{"bundle", "old"}, {"incoming", "new"}, {"previous", "-"}, {"named", "-"}}},
      {"the old build cannot be set aside after the exchange: undone",
       {{Op::rename, 1, denied}},
       false,
       {{"bundle", "old"}, {"incoming", "new"}, {"previous", "-"}, {"named", "-"}}},
      {"without exchange, the running build cannot be moved aside",
       {{Op::exchange, 1, refused}, {Op::rename, 1, denied}},
       false,
       {{"bundle", "old"}, {"incoming", "new"}, {"previous", "-"}, {"named", "-"}}},
      {"without exchange, the new build cannot be moved in: moved back",
       {{Op::exchange, 1, refused}, {Op::rename, 2, denied}},
       false,
       {{"bundle", "old"}, {"incoming", "new"}, {"previous", "-"}, {"named", "-"}}},
      {"the move back fails too: kept in the work folder as Hovra.app",
       {{Op::exchange, 1, refused}, {Op::rename, 2, denied}, {Op::rename, 3, denied}},
       false,
       {{"bundle", "-"}, {"incoming", "new"}, {"previous", "-"}, {"named", "old"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Places places;
    // Left by an install that never finished.
    places.root.write("cache/Update/Previous.app/Contents/version", "stale");
    FailingFiles files(c.failures);
    const auto swapped = swapIn(places.incoming, places.bundle, places.previous, files);
    EXPECT_EQ(swapped.has_value(), c.succeeds);
    EXPECT_EQ(places.look(), c.after);
    if (swapped) continue;
    EXPECT_EQ(swapped.error().failure.updateError(), UpdateError::replace);
    EXPECT_EQ(swapped.error().stranded,
              c.stranded ? std::optional<fs::path>(places.work / "Hovra.app") : std::nullopt);
  }
}

}  // namespace
