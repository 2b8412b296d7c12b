#include "ocr/OCRModelCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace ocr {
namespace {

bool isLowerHex(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST(OCRModelCatalog, LooksUpOnlyExactIds) {
  struct Case {
    std::optional<std::string_view> id;
    const char* expected;  // nullptr: no model
  };
  const Case cases[] = {
      {"accurate", "accurate"}, {"compact", "compact"}, {"quick", "quick"},
      {"Accurate", nullptr},    {"", nullptr},          {std::nullopt, nullptr},
      {"accurate ", nullptr},   {"quic", nullptr},      {"quickly", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? std::string(*c.id) : "<none>");
    const std::optional<OCRModel> found = OCRModelCatalog::model(c.id);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->id, c.expected);
    }
  }
}

TEST(OCRModelCatalog, ListsThreeModelsWithTheirFacts) {
  struct Row {
    const OCRModel& model;
    const char* id;
    const char* name;
    const char* recognizerPath;
    std::int64_t recognizerBytes;
    std::int64_t totalBytes;
  };
  const Row rows[] = {
      {OCRModelCatalog::accurate(), "accurate", "Accurate", "server-svtrv2/ctc.onnx", 77452240,
       82272096},
      {OCRModelCatalog::compact(), "compact", "Compact", "server-svtrv2/ctc.int8.onnx", 19781392,
       24601248},
      {OCRModelCatalog::quick(), "quick", "Quick", "mobile-word/rec.onnx", 7723630, 12543486},
  };
  const auto models = OCRModelCatalog::models();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(models[i], row.model);
    EXPECT_EQ(row.model.id, row.id);
    EXPECT_EQ(row.model.name, row.name);
    EXPECT_FALSE(row.model.summary.empty());
    EXPECT_EQ(row.model.recognizer.path, row.recognizerPath);
    EXPECT_EQ(row.model.recognizer.bytes, row.recognizerBytes);
    EXPECT_EQ(row.model.totalBytes(), row.totalBytes);
    EXPECT_EQ(row.model.detector.path, "word-det/det.onnx");
    EXPECT_EQ(row.model.detector.bytes, 4819576);
    EXPECT_EQ(row.model.charset.path, "charset_v2f.txt");
    EXPECT_EQ(row.model.charset.bytes, 280);
    EXPECT_FLOAT_EQ(row.model.detectorThreshold, 0.4f);
    EXPECT_FLOAT_EQ(row.model.detectorUnclipRatio, 1.3f);

    const auto files = row.model.files();
    EXPECT_EQ(files[0], row.model.charset);
    EXPECT_EQ(files[1], row.model.detector);
    EXPECT_EQ(files[2], row.model.recognizer);
  }
  // The shared files are one and the same in every model.
  EXPECT_EQ(models[0].detector, models[1].detector);
  EXPECT_EQ(models[0].detector, models[2].detector);
  EXPECT_EQ(models[0].charset, models[1].charset);
  EXPECT_EQ(models[0].charset, models[2].charset);

  EXPECT_EQ(OCRModelCatalog::defaultModelID(), "accurate");
  EXPECT_EQ(OCRModelCatalog::repository(), "paddleocr-hebrew");
  EXPECT_EQ(OCRModelCatalog::usageTerms(), "Apache-2.0");
}

TEST(OCRModelCatalog, ModelsAreEqualOnlyWhenEveryFieldIs) {
  const OCRModel base = OCRModelCatalog::accurate();
  const std::vector<std::pair<const char*, std::function<void(OCRModel&)>>> changes = {
      {"id", [](OCRModel& m) { m.id = "other"; }},
      {"name", [](OCRModel& m) { m.name += "!"; }},
      {"summary", [](OCRModel& m) { m.summary.clear(); }},
      {"detector path", [](OCRModel& m) { m.detector.path = "det2.onnx"; }},
      {"recognizer size", [](OCRModel& m) { m.recognizer.bytes += 1; }},
      {"charset digest", [](OCRModel& m) { m.charset.sha256 = std::string(64, 'a'); }},
      {"threshold", [](OCRModel& m) { m.detectorThreshold = 0.41f; }},
      {"unclip ratio", [](OCRModel& m) { m.detectorUnclipRatio = 1.5f; }},
  };
  std::unordered_set<OCRModel> set{base};
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    OCRModel changed = base;
    change(changed);
    EXPECT_NE(changed, base);
    EXPECT_FALSE(set.contains(changed));
  }
  const OCRModel copy = base;
  EXPECT_TRUE(set.contains(copy));
  EXPECT_EQ(std::hash<OCRModel>{}(copy), std::hash<OCRModel>{}(base));
}

// The repository's address, revision, author and digests are filled in as a
// whole. Until then downloads have nowhere to go; once set, they must be
// well formed and every file must carry its own digest.
TEST(OCRModelCatalog, RepositoryConfigurationIsUnsetOrWellFormed) {
  std::set<std::string> digests;
  for (const OCRModel& m : OCRModelCatalog::models())
    for (const OCRModelFile& f : m.files()) digests.insert(f.sha256);

  if (OCRModelCatalog::downloadBase().empty()) {
    for (const OCRModel& m : OCRModelCatalog::models())
      for (const OCRModelFile& f : m.files()) EXPECT_EQ(f.remoteURL(), "");
    for (const std::string& d : digests)
      EXPECT_TRUE(d.empty() || isLowerHex(d, 64)) << d;
    return;
  }
  const std::string revision(OCRModelCatalog::revision());
  EXPECT_TRUE(isLowerHex(revision, 40)) << revision;
  const std::string base(OCRModelCatalog::downloadBase());
  EXPECT_TRUE(base.starts_with("https://")) << base;
  EXPECT_TRUE(base.ends_with("/paddleocr-hebrew/resolve/" + revision + "/")) << base;
  const std::string page(OCRModelCatalog::pageURL());
  EXPECT_TRUE(page.starts_with("https://")) << page;
  EXPECT_TRUE(page.ends_with("/paddleocr-hebrew")) << page;
  EXPECT_FALSE(OCRModelCatalog::author().empty());
  EXPECT_EQ(digests.size(), 5u);
  for (const std::string& d : digests) EXPECT_TRUE(isLowerHex(d, 64)) << d;
  EXPECT_EQ(OCRModelCatalog::quick().recognizer.remoteURL(), base + "mobile-word/rec.onnx");
}

}  // namespace
}  // namespace ocr
