#include "app/update/core/Download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::LoopbackHttpServer;
using platform::testing::TestFolder;
using Step = LoopbackHttpServer::Step;

// Progress is measured against the release's size when it gives one, else
// against the length the server announces; without either nothing is told.
TEST(DownloadRelease, ReportsProgressOverTheSizeOrTheAnnouncedLength) {
  const std::string body(4000, 'x');
  struct Case {
    const char* name;
    std::optional<std::int64_t> size;
    Step answer;
    double last;  // the last fraction told; 0 for none
  };
  const std::vector<Case> cases = {
      {"the release's size", 8000, Step::serve(body), 0.5},
      {"the announced length", std::nullopt, Step::serve(body), 1.0},
      {"a size of 0 counts as none", 0, Step::serve(body), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server;
    server.script("/a.zip", {c.answer});
    TestFolder folder;
    Release release;
    release.url = server.baseURL() + "a.zip";
    release.size = c.size;
    std::vector<double> told;
    const auto file = downloadRelease(release, folder.path(), {.idleTimeout = 20s, .allowPlainHTTP = true},
                                      [&](double fraction) { told.push_back(fraction); });
    ASSERT_TRUE(file) << file.error().description();
    EXPECT_EQ(*file, folder.path() / "download");
    EXPECT_EQ(TestFolder::read(*file), body);
    ASSERT_FALSE(told.empty());
    EXPECT_DOUBLE_EQ(told.back(), c.last);
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LE(told[i - 1], told[i]);
  }
}

// Whatever the address ends in, the file is "download" inside the folder.
TEST(DownloadRelease, NamesTheFileDownloadWhateverTheAddressEndsIn) {
  for (const char* tail : {"", "releases/", "%2e%2e%2fescape.zip", "Hovra.app"}) {
    SCOPED_TRACE(tail);
    LoopbackHttpServer server;
    TestFolder folder;
    const fs::path work = folder.path() / "work";
    fs::create_directories(work);
    server.script("/" + std::string(tail), {Step::serve("data")});
    Release release;
    release.url = server.baseURL() + tail;
    const auto file = downloadRelease(release, work, {.idleTimeout = 20s, .allowPlainHTTP = true}, {});
    ASSERT_TRUE(file) << file.error().description();
    EXPECT_EQ(*file, work / "download");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              std::vector<fs::path>{work});
  }
}

}  // namespace
