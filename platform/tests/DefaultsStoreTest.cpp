#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/DefaultsStore.h"
#include "platform/Log.h"

using namespace std::chrono_literals;
using platform::Bytes;
using platform::DefaultsValue;
using platform::JsonFileDefaultsStore;
using platform::MemoryDefaultsStore;
using platform::WallTime;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hovra-defaults-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Silences the store's error lines and keeps them for inspection.
struct CapturedLog {
  std::vector<std::string> lines;
  CapturedLog() {
    platform::logging::setSink([this](platform::LogLevel, std::string_view, std::string_view,
                                      std::string_view m) { lines.emplace_back(m); });
  }
  ~CapturedLog() { platform::logging::useStandardError(); }
};

const WallTime kDate = WallTime(std::chrono::microseconds(1797000000123456LL));

}  // namespace

TEST(DefaultsStore, EachTypeSurvivesSaveAndReload) {
  TempDir dir;
  const auto file = dir.path() / "domain" / "defaults.json";
  const Bytes bytes{0x00, 0xFF, 0x7B, 0x22, 0x0A};
  {
    JsonFileDefaultsStore store(file);
    EXPECT_FALSE(store.heldValuesBeforeThisRun());
    store.set("flag", true);
    store.set("count", std::int64_t{-9007199254740993LL});  // not exact as a double
    store.set("whole", 3.0);                                 // a double that looks whole
    store.set("delay", 0.6);
    store.set("tiny", std::numeric_limits<double>::denorm_min());
    store.set("infinite", std::numeric_limits<double>::infinity());
    store.set("text", std::string("עברית \"quoted\"\n"));
    store.set("empty", std::string());
    store.set("data", bytes);
    store.set("noData", Bytes{});
    store.set("when", kDate);
  }
  JsonFileDefaultsStore reloaded(file);
  EXPECT_TRUE(reloaded.heldValuesBeforeThisRun());
  EXPECT_EQ(reloaded.boolValue("flag"), true);
  EXPECT_EQ(reloaded.integerValue("count"), -9007199254740993LL);
  EXPECT_EQ(reloaded.doubleValue("whole"), 3.0);
  EXPECT_FALSE(reloaded.integerValue("whole").has_value());
  EXPECT_EQ(reloaded.doubleValue("delay"), 0.6);
  EXPECT_EQ(reloaded.doubleValue("tiny"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(reloaded.doubleValue("infinite"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(reloaded.stringValue("text"), std::string("עברית \"quoted\"\n"));
  EXPECT_EQ(reloaded.stringValue("empty"), std::string());
  EXPECT_EQ(reloaded.bytesValue("data"), bytes);
  EXPECT_EQ(reloaded.bytesValue("noData"), Bytes{});
  EXPECT_EQ(reloaded.dateValue("when"), kDate);
  EXPECT_EQ(reloaded.keys().size(), 11u);
}

TEST(DefaultsStore, NotANumberSurvivesReload) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  JsonFileDefaultsStore(file).set("nan", std::numeric_limits<double>::quiet_NaN());
  auto v = JsonFileDefaultsStore(file).doubleValue("nan");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(std::isnan(*v));
}

TEST(DefaultsStore, BytesOfEveryLengthRoundTrip) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  for (std::size_t n = 0; n < 8; ++n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(0xF0 + i * 7));
    JsonFileDefaultsStore(file).set("b", b);
    EXPECT_EQ(JsonFileDefaultsStore(file).bytesValue("b"), b) << "length " << n;
  }
}

TEST(DefaultsStore, TypedReadOfAnotherTypeIsEmpty) {
  MemoryDefaultsStore store({{"n", std::int64_t{5}}, {"s", std::string("5")}, {"b", true}});
  EXPECT_FALSE(store.doubleValue("n").has_value());
  EXPECT_FALSE(store.boolValue("n").has_value());
  EXPECT_FALSE(store.integerValue("s").has_value());
  EXPECT_FALSE(store.integerValue("b").has_value());
  EXPECT_FALSE(store.stringValue("missing").has_value());
  EXPECT_EQ(store.integerValue("n"), 5);
}

TEST(DefaultsStore, RemoveTakesTheKeyOutOfTheFile) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  {
    JsonFileDefaultsStore store(file);
    store.set("hotKey", Bytes{1, 2, 3});
    store.set("keep", true);
    store.remove("hotKey");
    store.remove("neverSet");
  }
  JsonFileDefaultsStore reloaded(file);
  EXPECT_FALSE(reloaded.contains("hotKey"));
  EXPECT_TRUE(reloaded.contains("keep"));
}

TEST(DefaultsStore, MissingFileIsAnEmptyDomainAndNothingIsWrittenUntilAChange) {
  TempDir dir;
  const auto file = dir.path() / "sub" / "defaults.json";
  JsonFileDefaultsStore store(file);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.heldValuesBeforeThisRun());
  EXPECT_FALSE(std::filesystem::exists(file));
  store.set("targetLanguage", std::string("ru"));
  EXPECT_TRUE(std::filesystem::exists(file));
  // What this run writes does not count as held before it.
  EXPECT_FALSE(store.heldValuesBeforeThisRun());
}

TEST(DefaultsStore, UnreadableFileIsCopiedAsideBeforeItIsReplaced) {
  const std::string cases[] = {
      "{\"format\": 1, \"values\": {\"a\": ",  // cut short
      "[1, 2, 3]",                             // not an object
      "{\"format\": 1}",                       // no values
      "\x01\x02 not json at all",
  };
  for (const auto& garbage : cases) {
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    writeFile(file, garbage);
    CapturedLog log;
    JsonFileDefaultsStore store(file);
    EXPECT_TRUE(store.keys().empty()) << garbage;
    EXPECT_TRUE(store.heldValuesBeforeThisRun()) << garbage;
    ASSERT_TRUE(store.unreadableCopy().has_value()) << garbage;
    EXPECT_EQ(readFile(*store.unreadableCopy()), garbage);
    EXPECT_FALSE(log.lines.empty());

    store.set("isEnabled", false);
    EXPECT_EQ(readFile(*store.unreadableCopy()), garbage);
    EXPECT_EQ(JsonFileDefaultsStore(file).boolValue("isEnabled"), false);
  }
}

TEST(DefaultsStore, EntriesOfUnknownOrMalformedTypeAreKeptButNotRead) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  writeFile(file, R"({"format": 1, "values": {
      "future": {"colour": "#ff0000"},
      "badInt": {"integer": "seven"},
      "badBytes": {"bytes": "a"},
      "huge": {"integer": 18446744073709551615},
      "twoTypes": {"bool": true, "integer": 1},
      "good": {"integer": 7}}})");
  {
    JsonFileDefaultsStore store(file);
    EXPECT_EQ(store.keys(), std::vector<std::string>{"good"});
    EXPECT_TRUE(store.heldValuesBeforeThisRun());
    store.set("other", true);
    store.set("badInt", std::int64_t{8});  // this run's value replaces the bad one
  }
  const std::string text = readFile(file);
  EXPECT_NE(text.find("#ff0000"), std::string::npos);
  EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
  JsonFileDefaultsStore reloaded(file);
  EXPECT_EQ(reloaded.integerValue("badInt"), 8);
  EXPECT_EQ(reloaded.integerValue("good"), 7);
}

TEST(DefaultsStore, FileOnlyEverHoldsAWholeDocument) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  JsonFileDefaultsStore store(file);
  for (int i = 0; i < 20; ++i) store.set("k" + std::to_string(i), std::int64_t{i});
  // No temporary files are left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(JsonFileDefaultsStore(file).keys().size(), 20u);
}

TEST(DefaultsStore, DefaultFileFollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(JsonFileDefaultsStore::defaultFile("com.tavrinlabs.hovra"),
            std::filesystem::path("/tmp/xdg-test/com.tavrinlabs.hovra/defaults.json"));
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(JsonFileDefaultsStore::defaultFile("d"),
            std::filesystem::path("/home/someone/.config/d/defaults.json"));
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}
