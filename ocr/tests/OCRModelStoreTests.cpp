/*
 * Exercises a model store on disk: how it maps repository paths to files, which files it counts as
 * present, what it deletes, and where it lives by default. The disk tests write files of chosen
 * sizes into a test folder, then compare the store's answers with byte totals or with what still
 * exists. Models in the catalog share files, so several cases ask about two models over the same
 * disk contents. The default directory depends on environment variables, which a scoped guard sets
 * and puts back.
 */
#include "ocr/OCRModelStore.h"

#include "ocr/OCREngine.h"

#include "ocr/tests/StoreTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace ocr {
namespace {

using testing::StoreTestFolder;

class OCRModelStoreOffline : public ::testing::Test {
 protected:
  // Must be declared before the store, whose initializer reads its path. Members are built in
  // declaration order and destroyed in reverse.
  StoreTestFolder folder;
  OCRModelStore store{folder.path() / "models" / "paddleocr-hebrew"};
  const OCRModel& accurate = OCRModelCatalog::accurate();
  const OCRModel& compact = OCRModelCatalog::compact();
  const OCRModel& quick = OCRModelCatalog::quick();
};

TEST_F(OCRModelStoreOffline, AskingAboutAFreshStoreCreatesNothing) {
  EXPECT_EQ(store.url("word-det/det.onnx"), store.directory() / "word-det" / "det.onnx");
  EXPECT_FALSE(store.isInstalled(accurate));
  EXPECT_FALSE(store.hasFile(accurate.charset));
  EXPECT_EQ(store.bytesToFetch(accurate), accurate.totalBytes());
  // Removing from a store with no directory must also leave the disk alone, so this runs before
  // the two existence checks.
  store.remove(accurate, {});
  EXPECT_FALSE(fs::exists(store.directory()));
  EXPECT_FALSE(fs::exists(folder.path() / "models"));
}

TEST_F(OCRModelStoreOffline, CountsOnlyFilesOfExactlyTheirSize) {
  struct Case {
    const char* what;
    // The size is separate from the file's own byte count so that a case can write a wrong one.
    std::vector<std::pair<OCRModelFile, std::int64_t>> onDisk;  // file, size written
    std::vector<std::pair<OCRModelFile, std::int64_t>> partials;
    std::int64_t accurateToFetch;
    std::int64_t quickToFetch;
  };
  // Both models' totals use the same C and D because they share the charset and detector. With
  // those two on disk, accurate still needs A and quick needs Q.
  const std::int64_t C = accurate.charset.bytes, D = accurate.detector.bytes;
  const std::int64_t A = accurate.recognizer.bytes, Q = quick.recognizer.bytes;
  const Case cases[] = {
      {"nothing", {}, {}, C + D + A, C + D + Q},
      {"detector and charset", {{accurate.detector, D}, {accurate.charset, C}}, {}, A, Q},
      {"all of accurate",
       {{accurate.detector, D}, {accurate.charset, C}, {accurate.recognizer, A}},
       {},
       0,
       Q},
      {"partial files do not count",
       {{accurate.charset, C}},
       {{accurate.recognizer, 1000}, {accurate.detector, D}},
       D + A,
       D + Q},
      {"a file one byte short or long counts as missing",
       {{accurate.charset, C - 1}, {accurate.detector, D + 1}},
       {},
       C + D + A,
       C + D + Q},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, since files left by an earlier one would be counted.
    StoreTestFolder caseFolder;
    const OCRModelStore caseStore(caseFolder.path());
    for (const auto& [file, size] : c.onDisk) StoreTestFolder::writeSized(caseStore.url(file.path), size);
    // One case writes a detector partial of the full size D and still expects D to be fetched, so
    // the name rules it out, not the size.
    for (const auto& [file, size] : c.partials)
      StoreTestFolder::writeSized(caseStore.url(file.path + ".partial"), size);
    // A wrong size earns no credit: a charset of C - 1 bytes still adds all of C to the total, not
    // the one missing byte.
    EXPECT_EQ(caseStore.bytesToFetch(accurate), c.accurateToFetch);
    EXPECT_EQ(caseStore.bytesToFetch(quick), c.quickToFetch);
    EXPECT_EQ(caseStore.isInstalled(accurate), c.accurateToFetch == 0);
    EXPECT_EQ(caseStore.isInstalled(quick), c.quickToFetch == 0);
  }
}

TEST_F(OCRModelStoreOffline, AFolderInPlaceOfAFileIsNotTheFile) {
  fs::create_directories(store.url(accurate.charset.path));
  EXPECT_FALSE(store.hasFile(accurate.charset));
  // A folder and a missing path both give nullopt, so callers cannot tell them apart by this
  // result.
  EXPECT_EQ(OCRModelStore::fileSize(store.url(accurate.charset.path)), std::nullopt);
  EXPECT_EQ(OCRModelStore::fileSize(store.url("missing")), std::nullopt);
}

TEST_F(OCRModelStoreOffline, ALinkOfTheRightSizeIsNotAnInstalledFile) {
  // What a link leads to was never checked, so the model is not installed and
  // its files are not opened.
  StoreTestFolder::writeSized(store.url(accurate.charset.path), accurate.charset.bytes);
  StoreTestFolder::writeSized(store.url(accurate.detector.path), accurate.detector.bytes);
  const fs::path elsewhere = folder.path() / "elsewhere" / "random.onnx";
  StoreTestFolder::writeSized(elsewhere, accurate.recognizer.bytes);
  // create_symlink does not make parent folders, so they have to exist first.
  fs::create_directories(store.url(accurate.recognizer.path).parent_path());
  fs::create_symlink(elsewhere, store.url(accurate.recognizer.path));
  // file_size follows links, so this shows the size seen through the link is right. The rejections
  // below can then only come from the path being a link.
  ASSERT_EQ(fs::file_size(store.url(accurate.recognizer.path)), static_cast<std::uintmax_t>(accurate.recognizer.bytes));

  EXPECT_TRUE(store.hasFile(accurate.charset));
  EXPECT_FALSE(store.hasFile(accurate.recognizer));
  EXPECT_FALSE(store.isInstalled(accurate));
  EXPECT_EQ(store.bytesToFetch(accurate), accurate.recognizer.bytes);
  const auto engine = OCREngine::create(accurate, store);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error(), OCREngineFailure{OCREngineError::modelNotInstalled});
}

TEST_F(OCRModelStoreOffline, RemovalSparesFilesOfKeptModels) {
  struct Case {
    const char* what;
    // A reference suffices here, while the kept models are copies so that a case can alter one.
    const OCRModel& removed;
    std::vector<OCRModel> kept;
    std::vector<std::string> deleted;  // repository paths whose file and partial go
  };
  const std::vector<std::string> allOfAccurate = {"charset_v2f.txt", "word-det/det.onnx",
                                                  "server-svtrv2/ctc.onnx"};
  const Case cases[] = {
      {"compact, keeping accurate", compact, {accurate}, {"server-svtrv2/ctc.int8.onnx"}},
      {"accurate, keeping nothing", accurate, {}, allOfAccurate},
      {"accurate, keeping only itself", accurate, {accurate}, allOfAccurate},
      {"quick, keeping the other two", quick, {accurate, compact}, {"mobile-word/rec.onnx"}},
      {"compact, keeping a changed accurate whose detector differs",
       compact,
       {[&] {
         OCRModel changed = accurate;
         // The path stays the same and only the hash differs, so the kept model no longer protects
         // the detector on disk. Its charset still matches and is spared.
         changed.detector.sha256 = std::string(64, '0');
         return changed;
       }()},
       {"word-det/det.onnx", "server-svtrv2/ctc.int8.onnx"}},
  };
  const std::vector<std::string> everyPath = {"charset_v2f.txt", "word-det/det.onnx",
                                              "server-svtrv2/ctc.onnx",
                                              "server-svtrv2/ctc.int8.onnx", "mobile-word/rec.onnx"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreTestFolder caseFolder;
    const OCRModelStore caseStore(caseFolder.path());
    for (const std::string& path : everyPath) {
      // One byte is enough, because removal goes by path and does not need a file to have its
      // listed size.
      StoreTestFolder::writeText(caseStore.url(path), "x");
      StoreTestFolder::writeText(caseStore.url(path + ".partial"), "y");
    }
    // Listing the removed model among the kept ones does not protect it: the case keeping only
    // itself expects all three files gone.
    caseStore.remove(c.removed, c.kept);
    for (const std::string& path : everyPath) {
      SCOPED_TRACE(path);
      // Checking every path, not just the deleted ones, catches removing too much as well as too
      // little. A partial shares the fate of its file.
      const bool gone = std::ranges::find(c.deleted, path) != c.deleted.end();
      EXPECT_EQ(fs::exists(caseStore.url(path)), !gone);
      EXPECT_EQ(fs::exists(caseStore.url(path + ".partial")), !gone);
    }
    // Folders stay, even when emptied.
    EXPECT_TRUE(fs::is_directory(caseStore.url("server-svtrv2")));
    EXPECT_TRUE(fs::is_directory(caseStore.url("mobile-word")));
  }
}

// Sets or unsets one environment variable for a scope and restores the earlier state on
// destruction. An empty optional means unset, which is distinct from an empty string.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, std::optional<std::string> value) : name_(name) {
    // The text is copied before the change below, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // The final 1 makes setenv replace an existing value; with 0 it would keep the old one.
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~EnvironmentOverride() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the object; the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// An absolute XDG_DATA_HOME is used as it is. Unset, empty and relative values all fall back to
// .local/share under HOME.
TEST(OCRModelStoreDefaultDirectory, LiesInTheUserDataFolder) {
  struct Case {
    std::optional<std::string> dataHome;
    fs::path expected;
  };
  const Case cases[] = {
      {"/data/here", "/data/here/com.tavrinlabs.hovra/models/paddleocr-hebrew"},
      {std::nullopt, "/home/someone/.local/share/com.tavrinlabs.hovra/models/paddleocr-hebrew"},
      {"", "/home/someone/.local/share/com.tavrinlabs.hovra/models/paddleocr-hebrew"},
      {"relative/data", "/home/someone/.local/share/com.tavrinlabs.hovra/models/paddleocr-hebrew"},
  };
  EnvironmentOverride home("HOME", "/home/someone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataHome.value_or("<unset>"));
    // Scoped to the loop body, so the variable is restored before the next case sets its own
    // value.
    EnvironmentOverride dataHome("XDG_DATA_HOME", c.dataHome);
    EXPECT_EQ(OCRModelStore::defaultDirectory("com.tavrinlabs.hovra"), c.expected);
  }
}

}  // namespace
}  // namespace ocr
