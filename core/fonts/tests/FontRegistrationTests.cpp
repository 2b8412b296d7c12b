#include "core/fonts/FontRegistration.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of empty files with the given names; the registrar under test
// only sees paths, so the contents do not matter.
class FontFolder {
 public:
  explicit FontFolder(std::initializer_list<const char*> names) {
    for (const char* name : names) std::ofstream(path() / name).put('\0');
  }
  fs::path path() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
};

// Records what it is asked to register and refuses the names it is told to.
struct RecordingRegistrar {
  std::set<std::string> refused;
  std::mutex mutex;
  std::vector<std::string> seen;

  FontFileRegistrar function() {
    return [this](const fs::path& file) {
      std::lock_guard lock(mutex);
      seen.push_back(file.filename().string());
      return !refused.contains(file.filename().string());
    };
  }
  std::set<std::string> seenSet() {
    std::lock_guard lock(mutex);
    return {seen.begin(), seen.end()};
  }
};

TEST(RegisterFontFolder, TakesTrueTypeFilesInAnyCaseOnly) {
  FontFolder folder({"Regular.ttf", "Bold.TTF", "Light.Ttf", "Italic.otf", "OFL.txt",
                     "ttf", "Old.ttf.bak", "Medium.ttfx"});
  RecordingRegistrar registrar;
  EXPECT_TRUE(registerFontFolder(folder.path(), registrar.function()));
  EXPECT_EQ(registrar.seenSet(),
            (std::set<std::string>{"Regular.ttf", "Bold.TTF", "Light.Ttf"}));
  EXPECT_EQ(registrar.seen.size(), 3u);
}

TEST(RegisterFontFolder, OneFailingFileDoesNotStopTheOthers) {
  FontFolder folder({"a.ttf", "b.ttf", "c.ttf"});
  RecordingRegistrar registrar;
  registrar.refused = {"a.ttf", "b.ttf"};
  EXPECT_TRUE(registerFontFolder(folder.path(), registrar.function()));
  EXPECT_EQ(registrar.seenSet(), (std::set<std::string>{"a.ttf", "b.ttf", "c.ttf"}));
}

TEST(RegisterFontFolder, FalseWhenNothingRegisters) {
  RecordingRegistrar registrar;
  registrar.refused = {"a.ttf", "b.ttf"};

  FontFolder allRefused({"a.ttf", "b.ttf"});
  EXPECT_FALSE(registerFontFolder(allRefused.path(), registrar.function()));

  FontFolder noTrueType({"a.otf", "LICENSE"});
  EXPECT_FALSE(registerFontFolder(noTrueType.path(), registrar.function()));

  FontFolder empty({});
  EXPECT_FALSE(registerFontFolder(empty.path(), registrar.function()));
  EXPECT_EQ(registrar.seenSet(), (std::set<std::string>{"a.ttf", "b.ttf"}));
}

TEST(RegisterFontFolder, FalseWithoutAFolderToList) {
  FontFolder parent({"plain.ttf"});
  RecordingRegistrar registrar;
  EXPECT_FALSE(registerFontFolder(parent.path() / "missing", registrar.function()));
  EXPECT_FALSE(registerFontFolder(parent.path() / "plain.ttf", registrar.function()));
  EXPECT_FALSE(registerFontFolder(fs::path(), registrar.function()));
  EXPECT_TRUE(registrar.seen.empty());
}

TEST(FontRegistration, ConcurrentFirstCallsRegisterOnce) {
  FontFolder folder({"a.ttf", "b.ttf"});
  FontFolder other({"c.ttf"});
  std::atomic<int> calls{0};
  FontRegistration registration([&](const fs::path&) {
    ++calls;
    // Hold the first caller inside so the others really arrive meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  });

  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<int> answers(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = registration.run(folder.path()) ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(calls.load(), 2);  // the two files of the folder, once each
  EXPECT_TRUE(std::ranges::all_of(answers, [](int a) { return a == 1; }));

  // A later call, whatever folder it names, gets the first answer.
  EXPECT_TRUE(registration.run(other.path()));
  EXPECT_EQ(calls.load(), 2);
}

TEST(FontRegistration, AFailedFirstRunIsKept) {
  FontFolder folder({"a.ttf"});
  int calls = 0;
  FontRegistration registration([&](const fs::path&) {
    ++calls;
    return true;
  });
  EXPECT_FALSE(registration.run(folder.path() / "missing"));
  EXPECT_FALSE(registration.run(folder.path()));
  EXPECT_EQ(calls, 0);
}

}  // namespace
