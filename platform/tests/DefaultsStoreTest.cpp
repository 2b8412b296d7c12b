#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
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

// `levels` openings, a zero, then as many closings.
std::string nested(int levels, std::string_view open, std::string_view close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += "0";
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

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

TEST(DefaultsStore, ConvertingReadingsTakeWhatOtherWritersStore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::optional<DefaultsValue> stored;
    bool asBool;
    std::int64_t asInteger;
  };
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, false, 0},
      {"true", true, true, 0},
      {"false", false, false, 0},
      {"integer", std::int64_t{-7}, true, -7},
      {"integer zero", std::int64_t{0}, false, 0},
      {"whole double", 42.0, true, 42},
      {"negative whole double", -3.0, true, -3},
      {"double with a fraction", 0.5, true, 0},
      {"double zero", 0.0, false, 0},
      {"not a number", nan, false, 0},
      {"infinity", inf, true, 0},
      {"largest whole double below 2^63", 9223372036854774784.0, true, 9223372036854774784},
      {"2^63", 9223372036854775808.0, true, 0},
      {"-2^63", -9223372036854775808.0, true, std::numeric_limits<std::int64_t>::min()},
      {"text true", std::string("true"), true, 0},
      {"text YES", std::string("YES"), true, 0},
      {"text 1", std::string("1"), true, 0},
      {"text yes", std::string("yes"), false, 0},
      {"text 42", std::string("42"), false, 0},
      {"bytes", Bytes{'1'}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDefaultsStore store;
    if (c.stored) store.set("key", *c.stored);
    EXPECT_EQ(store.boolReading("key"), c.asBool);
    EXPECT_EQ(store.integerReading("key"), c.asInteger);
  }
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

TEST(DefaultsStore, UnreadableFileIsMovedAsideBeforeItIsReplaced) {
  const std::string deepArray = nested(100000, "[", "]");
  const std::string cases[] = {
      "{\"format\": 1, \"values\": {\"a\": ",  // cut short
      "[1, 2, 3]",                             // not an object
      "{\"format\": 1}",                       // no values
      "\x01\x02 not json at all",
      deepArray,  // small, and a hundred thousand levels deep
      // An entry of an unknown type nested far too deeply, in a document
      // that is otherwise the store's own.
      R"({"format": 1, "values": {"good": {"integer": 7}, "deep": )" + deepArray + "}}",
      R"({"format": 1, "values": {"justTooDeep": )" +
          nested(JsonFileDefaultsStore::kMaxNesting - 1, "{\"a\":", "}") + "}}",
  };
  for (const auto& garbage : cases) {
    const std::string name = garbage.substr(0, 40);
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    writeFile(file, garbage);
    CapturedLog log;
    JsonFileDefaultsStore store(file);
    EXPECT_TRUE(store.keys().empty()) << name;
    EXPECT_TRUE(store.heldValuesBeforeThisRun()) << name;
    ASSERT_TRUE(store.setAsideFile().has_value()) << name;
    EXPECT_EQ(readFile(*store.setAsideFile()), garbage) << name;
    EXPECT_EQ(log.lines.size(), 1u) << name;

    store.set("isEnabled", false);
    EXPECT_EQ(readFile(*store.setAsideFile()), garbage) << name;
    EXPECT_EQ(JsonFileDefaultsStore(file).boolValue("isEnabled"), false) << name;
  }
}

TEST(DefaultsStore, AFileLargerThanTheCapIsSetAsideLikeAnUnreadableOne) {
  // The store's own document, padded with white space to a size.
  const auto document = [](std::uint64_t size) {
    std::string text = R"({"format": 1, "values": {"isEnabled": {"bool": false}}})";
    text.append(size - text.size(), ' ');
    return text;
  };
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  writeFile(file, document(JsonFileDefaultsStore::kMaxFileBytes));
  EXPECT_EQ(JsonFileDefaultsStore(file).boolValue("isEnabled"), false);

  const std::string huge = document(JsonFileDefaultsStore::kMaxFileBytes + 1);
  writeFile(file, huge);
  CapturedLog log;
  JsonFileDefaultsStore store(file);
  EXPECT_TRUE(store.keys().empty());
  ASSERT_TRUE(store.setAsideFile().has_value());
  EXPECT_EQ(readFile(*store.setAsideFile()), huge);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "the defaults file " + file.string() + " cannot be read (it is larger than 4 MiB); moved it aside as " +
                              store.setAsideFile()->string() + " and started afresh");
  store.set("isEnabled", true);
  EXPECT_EQ(JsonFileDefaultsStore(file).boolValue("isEnabled"), true);
}

TEST(DefaultsStore, NestingUpToTheLimitIsReadAndKept) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  // The document and "values" take two levels; the entry takes the rest.
  const std::string entry = nested(JsonFileDefaultsStore::kMaxNesting - 2, "{\"a\":", "}");
  writeFile(file, R"({"format": 1, "values": {"good": {"integer": 7}, "future": )" + entry + "}}");
  {
    JsonFileDefaultsStore store(file);
    EXPECT_FALSE(store.setAsideFile().has_value());
    EXPECT_EQ(store.integerValue("good"), 7);
    store.set("other", true);
  }
  EXPECT_EQ(nlohmann::json::parse(readFile(file))["values"]["future"],
            nlohmann::json::parse(entry));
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

// A setting written beside "values" by hand is never read; the rewrite that
// drops it says so once and keeps the file as it was.
TEST(DefaultsStore, EntriesBesideTheValuesAreSetAsideWithALogLine) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  const std::string written =
      R"({"format": 1, "translationServerURL": {"string": "http://user:secret@127.0.0.1:5100/"},)"
      R"( "values": {"kept": {"integer": 7}}})";
  writeFile(file, written);
  CapturedLog log;
  JsonFileDefaultsStore store(file);
  EXPECT_FALSE(store.stringValue("translationServerURL").has_value());
  EXPECT_TRUE(log.lines.empty());  // reading alone changes nothing
  store.set("other", true);
  store.set("another", true);

  std::vector<std::string> asides;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("defaults.json.set-aside-")) asides.push_back(e.path().string());
  ASSERT_EQ(asides.size(), 1u);
  EXPECT_EQ(readFile(asides[0]), written);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "the defaults file " + file.string() +
                              R"( held "translationServerURL" beside "values", where no setting is read; kept it as )" +
                              asides[0] + " and rewrote it without them");
  EXPECT_EQ(log.lines[0].find("secret"), std::string::npos);
  const std::string text = readFile(file);
  EXPECT_EQ(text.find("translationServerURL"), std::string::npos);
  EXPECT_EQ(JsonFileDefaultsStore(file).integerValue("kept"), 7);
}

TEST(DefaultsStore, FileOnlyEverHoldsAWholeDocument) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  JsonFileDefaultsStore store(file);
  for (int i = 0; i < 20; ++i) store.set("k" + std::to_string(i), std::int64_t{i});
  // No temporary files are left beside it: only the lock file that writers share.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    entries.push_back(e.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"defaults.json", "defaults.json.lock"}));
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

// ---------------------------------------------------------------------------
// Text that is not UTF-8.

TEST(DefaultsStore, BrokenUtf8InATextIsReplacedWhereItIsSet) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Row {
    const char* key;
    std::string given;
    std::string stored;
  };
  const Row rows[] = {
      {"stray byte", "a\xFF" "b", "a" + r + "b"},
      {"lone continuation byte", "\x80", r},
      {"overlong form", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"cut short at the end", "x\xE2\x82", "x" + r},
      {"cut short before more text", "\xF0\x9F\x98" "x", r + "x"},
      {"valid text", "\xE2\x82\xAC \xD7\xA9 \xF0\x9F\x98\x80", "\xE2\x82\xAC \xD7\xA9 \xF0\x9F\x98\x80"},
  };
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  CapturedLog log;
  {
    JsonFileDefaultsStore store(file);
    for (const Row& row : rows) {
      store.set(row.key, row.given);
      EXPECT_EQ(store.stringValue(row.key), row.stored) << row.key;
    }
  }
  JsonFileDefaultsStore reloaded(file);
  for (const Row& row : rows) EXPECT_EQ(reloaded.stringValue(row.key), row.stored) << row.key;
  EXPECT_EQ(log.lines.size(), std::size(rows) - 1);  // one line per text repaired
}

TEST(DefaultsStore, KeyThatIsNotUtf8IsRefused) {
  TempDir dir;
  const auto file = dir.path() / "defaults.json";
  CapturedLog log;
  {
    JsonFileDefaultsStore store(file);
    store.set("good", true);
    store.set("bad\xFF", true);
    store.remove("bad\xFF");
    EXPECT_EQ(store.keys(), std::vector<std::string>{"good"});
    store.set("after", true);  // the store still saves
  }
  EXPECT_EQ(JsonFileDefaultsStore(file).keys(), (std::vector<std::string>{"after", "good"}));
  EXPECT_FALSE(log.lines.empty());
}

// ---------------------------------------------------------------------------
// A file this process may not read.

// Starts `body` in a child process, whose exit status is what `body` returns.
// Fork only from the test's own thread: a child forked while another thread
// holds an allocator lock would wait for it for ever.
pid_t startChildProcess(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

// The exit status of a child started above.
int waitForChild(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int inChildProcess(const std::function<int()>& body) { return waitForChild(startChildProcess(body)); }

// Takes away this process's right to read files only their owner may read,
// and to write folders only their owner may write: a process of root becomes
// "nobody"; any other keeps its user, and the test takes the owner's rights
// away from the files instead.
bool runAsAnotherUser() {
  if (::geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

TEST(DefaultsStore, FileThisProcessMayNotReadIsMovedAsideNeverOverwritten) {
  const std::string original = R"({"format": 1, "values": {"hoverDelay": {"double": 1.5}}})";
  const bool root = ::geteuid() == 0;
  struct Row {
    const char* name;
    bool folderWritable;
  };
  for (const Row row : {Row{"in a folder it may change", true},
                        Row{"in a folder it may not change", false}}) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    writeFile(file, original);
    std::filesystem::permissions(file, root ? std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_write
                                            : std::filesystem::perms::none);
    std::filesystem::permissions(dir.path(), row.folderWritable ? std::filesystem::perms::all
                                             : root ? std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::others_exec
                                                    : std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
    const int status = inChildProcess([&] {
      CapturedLog log;
      if (!runAsAnotherUser()) return 10;
      JsonFileDefaultsStore store(file);
      if (store.setAsideFile().has_value() != row.folderWritable) return 11;
      if (!store.keys().empty() || !store.heldValuesBeforeThisRun()) return 12;
      store.set("isEnabled", false);
      if (store.boolValue("isEnabled") != false) return 13;  // kept in memory at least
      return log.lines.empty() ? 14 : 0;
    });
    ASSERT_EQ(status, 0);

    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("defaults.json.unreadable-")) {
        aside.push_back(e.path());
      }
    }
    if (row.folderWritable) {
      ASSERT_EQ(aside.size(), 1u);
      std::filesystem::permissions(aside[0], std::filesystem::perms::owner_read);
      EXPECT_EQ(readFile(aside[0]), original);
      EXPECT_EQ(JsonFileDefaultsStore(file).boolValue("isEnabled"), false);
    } else {
      EXPECT_TRUE(aside.empty());
      std::filesystem::permissions(file, std::filesystem::perms::owner_read);
      EXPECT_EQ(readFile(file), original);
    }
  }
}

// ---------------------------------------------------------------------------
// What else may stand at the file's path.

std::string listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

TEST(DefaultsStore, LinkAtThePathIsFollowedAndStays) {
  const std::string old = R"({"format": 1, "values": {"old": {"integer": 1}}})";
  struct Row {
    const char* name;
    bool outside;      // the target lies in another folder
    bool targetExists;
    bool twoLinks;     // a link to a link
  };
  const Row rows[] = {
      {"to a file beside it", false, true, false},
      {"to a file in another folder", true, true, false},
      {"to a file that does not exist yet", true, false, false},
      {"to a link to a file", true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    TempDir elsewhere;
    const auto file = dir.path() / "defaults.json";
    const auto target = (row.outside ? elsewhere.path() : dir.path()) / "settings.json";
    if (row.targetExists) writeFile(target, old);
    // Relative inside the folder, absolute to another one, as users make them.
    const std::filesystem::path written = row.outside ? target : target.filename();
    std::filesystem::path linkTarget = written;
    if (row.twoLinks) {
      linkTarget = elsewhere.path() / "middle.json";
      std::filesystem::create_symlink(written, linkTarget);
    }
    std::filesystem::create_symlink(linkTarget, file);
    {
      CapturedLog log;
      JsonFileDefaultsStore store(file);
      EXPECT_EQ(store.integerValue("old").has_value(), row.targetExists);
      store.set("new", true);
      EXPECT_TRUE(log.lines.empty());
    }
    ASSERT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::read_symlink(file), linkTarget);
    const auto values = nlohmann::json::parse(readFile(target))["values"];
    EXPECT_EQ(values.contains("old"), row.targetExists);
    EXPECT_TRUE(values.contains("new"));
    EXPECT_EQ(JsonFileDefaultsStore(file).boolValue("new"), true);
  }
}

TEST(DefaultsStore, HardLinkElsewhereKeepsWhatItHeld) {
  const std::string old = R"({"format": 1, "values": {"old": {"integer": 1}}})";
  TempDir dir;
  TempDir elsewhere;
  const auto file = dir.path() / "defaults.json";
  const auto other = elsewhere.path() / "other.json";
  writeFile(other, old);
  std::filesystem::create_hard_link(other, file);
  {
    JsonFileDefaultsStore store(file);
    EXPECT_EQ(store.integerValue("old"), 1);
    store.set("new", true);
  }
  EXPECT_EQ(readFile(other), old);
  JsonFileDefaultsStore reloaded(file);
  EXPECT_EQ(reloaded.integerValue("old"), 1);
  EXPECT_EQ(reloaded.boolValue("new"), true);
}

TEST(DefaultsStore, SomethingOtherThanAFileAtThePathIsLeftAlone) {
  using Plant = std::function<void(const std::filesystem::path& file,
                                   const std::filesystem::path& elsewhere)>;
  const auto fifo = [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  struct Row {
    const char* name;
    Plant plant;
  };
  const Row rows[] = {
      {"FIFO", [&](const auto& file, const auto&) { fifo(file); }},
      {"folder", [](const auto& file, const auto&) { std::filesystem::create_directory(file); }},
      {"link to a FIFO elsewhere",
       [&](const auto& file, const auto& elsewhere) {
         fifo(elsewhere / "pipe");
         std::filesystem::create_symlink(elsewhere / "pipe", file);
       }},
      {"link to a folder elsewhere",
       [](const auto& file, const auto& elsewhere) {
         std::filesystem::create_directory(elsewhere / "folder");
         std::filesystem::create_symlink(elsewhere / "folder", file);
       }},
      {"link to itself",
       [](const auto& file, const auto&) { std::filesystem::create_symlink(file.filename(), file); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    TempDir elsewhere;
    const auto file = dir.path() / "defaults.json";
    row.plant(file, elsewhere.path());
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    const std::string elsewhereBefore = listing(elsewhere.path());

    CapturedLog log;
    // Opening must not wait on a FIFO; should it hang, a writer set free
    // lets the test go on to report it.
    auto opening = std::async(std::launch::async,
                              [&] { return std::make_unique<JsonFileDefaultsStore>(file); });
    if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "opening the store hangs";
      for (const auto& e : std::filesystem::recursive_directory_iterator(elsewhere.path())) {
        ::close(::open(e.path().c_str(), O_WRONLY | O_NONBLOCK));
      }
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto store = opening.get();
    EXPECT_TRUE(store->keys().empty());
    EXPECT_FALSE(store->heldValuesBeforeThisRun());
    store->set("isEnabled", false);
    store->set("isEnabled", true);
    store->set("textSize", 17.0);
    EXPECT_EQ(store->boolValue("isEnabled"), true);  // kept in memory
    EXPECT_EQ(store->doubleValue("textSize"), 17.0);
    EXPECT_EQ(log.lines.size(), 1u);  // said once, not at every change

    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(listing(elsewhere.path()), elsewhereBefore);
    if (S_ISDIR(after.st_mode)) {
      EXPECT_TRUE(std::filesystem::is_empty(file));
    }
  }
}

// ---------------------------------------------------------------------------
// Several writers.

TEST(DefaultsStore, StoresSharingAFileKeepEachOthersChanges) {
  TempDir dir;
  const auto folder = dir.path() / "real";
  writeFile(folder / "defaults.json",
            R"({"format": 1, "values": {"shared": {"integer": 1}, "gone": {"integer": 2}}})");
  // The second store names the same file through a link to its folder.
  std::filesystem::create_directory_symlink(folder, dir.path() / "alias");
  JsonFileDefaultsStore first(folder / "defaults.json");
  JsonFileDefaultsStore second(dir.path() / "alias" / "defaults.json");
  first.set("a", std::int64_t{1});
  second.set("b", std::int64_t{2});
  second.remove("gone");
  first.set("c", std::int64_t{3});  // the first store still holds "gone" in memory
  first.set("same", std::string("first"));
  second.set("same", std::string("second"));

  const JsonFileDefaultsStore reloaded(folder / "defaults.json");
  EXPECT_EQ(reloaded.keys(), (std::vector<std::string>{"a", "b", "c", "same", "shared"}));
  EXPECT_EQ(reloaded.stringValue("same"), std::string("second"));
  EXPECT_EQ(listing(folder), "defaults.json defaults.json.lock ");
}

TEST(DefaultsStore, WritersInSeveralProcessesLoseNoKeys) {
  TempDir dir;
  const auto folder = dir.path() / "real";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(folder, dir.path() / "alias");
  constexpr int kProcesses = 4;
  constexpr int kKeys = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(startChildProcess([&] {
      CapturedLog log;
      JsonFileDefaultsStore store((p % 2 ? dir.path() / "alias" : folder) / "defaults.json");
      for (int k = 0; k < kKeys; ++k) {
        store.set("p" + std::to_string(p) + "k" + std::to_string(k), std::int64_t{k});
      }
      return log.lines.empty() ? 0 : 1;
    }));
  }
  for (const pid_t child : children) EXPECT_EQ(waitForChild(child), 0);
  const JsonFileDefaultsStore reloaded(folder / "defaults.json");
  EXPECT_EQ(reloaded.keys().size(), std::size_t{kProcesses * kKeys});
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(reloaded.integerValue("p" + std::to_string(p) + "k" + std::to_string(k)), k);
    }
  }
}

