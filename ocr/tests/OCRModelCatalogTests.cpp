/*
 * Checks the model catalog as fixed data: lookup by id, the facts of each model, equality and
 * hashing, where the files are fetched from, and whether sizes and digests match the files on
 * disk. The tests share no state, so they can run in any order. The last one also measures the
 * shipped files through OCRModelStore, so it needs the folder that HOVRA_SHIPPED_MODELS names. A
 * renamed id, display name or path has to be changed in the literals here too.
 */
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace ocr {
namespace {

// The length is compared first, so a digest that is cut short fails even when its characters are
// right. Capital A to F fail as well.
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
  // The misses are near matches: another case, a trailing blank, a prefix ("quic") and a longer
  // word ("quickly"). An empty id and no id at all both give no model, not the default one.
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
      // The result is dereferenced next, so an empty one has to end the test here.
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
  };
  // The rows stand in the order models() must return, because the loop below compares the two by
  // index.
  const Row rows[] = {
      {OCRModelCatalog::accurate(), "accurate", "Accurate", "server-svtrv2/ctc.onnx"},
      {OCRModelCatalog::compact(), "compact", "Compact", "server-svtrv2/ctc.int8.onnx"},
      {OCRModelCatalog::quick(), "quick", "Quick", "mobile-word/rec.onnx"},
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
    EXPECT_EQ(row.model.totalBytes(),
              row.model.charset.bytes + row.model.detector.bytes + row.model.recognizer.bytes);
    EXPECT_EQ(row.model.detector.path, "word-det/det.onnx");
    EXPECT_EQ(row.model.charset.path, "charset_v2f.txt");
    // The threshold must lie strictly between 0 and 1, while the unclip ratio may be exactly 1.
    EXPECT_GT(row.model.detectorThreshold, 0.0f);
    EXPECT_LT(row.model.detectorThreshold, 1.0f);
    EXPECT_GE(row.model.detectorUnclipRatio, 1.0f);

    // The order of files() is a rule others rely on: charset, detector, recogniser. The download
    // tests expect requests in this order and expect the first file that fails in it to be the one
    // reported.
    const auto files = row.model.files();
    EXPECT_EQ(files[0], row.model.charset);
    EXPECT_EQ(files[1], row.model.detector);
    EXPECT_EQ(files[2], row.model.recognizer);
  }
  // The shared files and the detector's settings are one and the same in every model.
  for (const OCRModel& m : models) {
    EXPECT_EQ(m.detector, models[0].detector);
    EXPECT_EQ(m.charset, models[0].charset);
    EXPECT_EQ(m.detectorThreshold, models[0].detectorThreshold);
    EXPECT_EQ(m.detectorUnclipRatio, models[0].detectorUnclipRatio);
  }
  // The compact model's recogniser is under half the accurate one's (its
  // summary speaks of about half the download), and the quick one the smallest.
  EXPECT_LT(OCRModelCatalog::compact().recognizer.bytes * 2, OCRModelCatalog::accurate().recognizer.bytes);
  // Taken over whole downloads, so the shared charset and detector push the share above the
  // recognisers' own ratio. That is why the upper bound can be 0.65 although the compact
  // recogniser alone must be under one half.
  const double compactShare = static_cast<double>(OCRModelCatalog::compact().totalBytes()) /
                              static_cast<double>(OCRModelCatalog::accurate().totalBytes());
  EXPECT_GT(compactShare, 0.4) << "no longer about half the download";
  EXPECT_LT(compactShare, 0.65) << "no longer about half the download";
  EXPECT_LT(OCRModelCatalog::quick().totalBytes(), OCRModelCatalog::compact().totalBytes());

  EXPECT_EQ(OCRModelCatalog::defaultModelID(), "accurate");
  EXPECT_EQ(OCRModelCatalog::repository(), "paddleocr-hebrew");
  EXPECT_EQ(OCRModelCatalog::usageTerms(), "Apache-2.0");
}

TEST(OCRModelCatalog, ModelsAreEqualOnlyWhenEveryFieldIs) {
  const OCRModel base = OCRModelCatalog::accurate();
  // Each entry changes one field of a fresh copy, so a field that equality overlooks shows up
  // under its own name. A new field in OCRModel needs an entry here to be covered.
  const std::vector<std::pair<const char*, std::function<void(OCRModel&)>>> changes = {
      {"id", [](OCRModel& m) { m.id = "other"; }},
      {"name", [](OCRModel& m) { m.name += "!"; }},
      {"summary", [](OCRModel& m) { m.summary.clear(); }},
      {"detector path", [](OCRModel& m) { m.detector.path = "det2.onnx"; }},
      {"recognizer size", [](OCRModel& m) { m.recognizer.bytes += 1; }},
      {"charset digest", [](OCRModel& m) { m.charset.sha256 = std::string(64, 'a'); }},
      {"threshold", [](OCRModel& m) { m.detectorThreshold += 0.01f; }},
      {"unclip ratio", [](OCRModel& m) { m.detectorUnclipRatio += 0.25f; }},
  };
  std::unordered_set<OCRModel> set{base};
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    OCRModel changed = base;
    change(changed);
    EXPECT_NE(changed, base);
    // This holds even if two hashes collide, because the set then falls back on equality. Hashes
    // have to agree for equal models, which the end of the test checks.
    EXPECT_FALSE(set.contains(changed));
  }
  const OCRModel copy = base;
  EXPECT_TRUE(set.contains(copy));
  EXPECT_EQ(std::hash<OCRModel>{}(copy), std::hash<OCRModel>{}(base));
}

// Every file carries its own digest, and the files are fetched from the
// build's HTTPS repository or else from the copy inside the application
// folder, never from anywhere else.
TEST(OCRModelCatalog, NamesWhereEachFileComesFrom) {
  // Three models with three files each give nine entries, but the set drops repeats: one charset,
  // one detector and three recognisers leave five digests. A digest pasted onto a second file by
  // mistake would leave four.
  std::set<std::string> digests;
  for (const OCRModel& m : OCRModelCatalog::models())
    for (const OCRModelFile& f : m.files()) digests.insert(f.sha256);
  EXPECT_EQ(digests.size(), 5u);
  for (const std::string& d : digests) EXPECT_TRUE(isLowerHex(d, 64)) << d;
  EXPECT_FALSE(OCRModelCatalog::author().empty());
  EXPECT_TRUE(OCRModelCatalog::pageURL().empty() || OCRModelCatalog::pageURL().starts_with("https://"));

  const std::string base(OCRModelCatalog::downloadBase());
  // A file's address is the base followed directly by its relative path, so the slash between them
  // has to come from the base.
  ASSERT_TRUE(base.ends_with("/")) << base;
  if (!OCRModelCatalog::repositorySetting().empty()) {
    EXPECT_TRUE(base.starts_with("https://")) << base;
  } else {
    // This test program lies in no application folder, so the folder is
    // only where one would be: beside the folder the executable is in.
    const std::filesystem::path folder = OCRModelCatalog::installedRepository();
    EXPECT_EQ(folder.filename(), "paddleocr-hebrew");
    EXPECT_EQ(folder.parent_path().filename(), "models");
    EXPECT_EQ(folder.parent_path().parent_path().filename(), "Resources");
    EXPECT_EQ(base, "file://" + folder.string() + "/");
  }
  EXPECT_EQ(OCRModelCatalog::quick().recognizer.remoteURL(), base + "mobile-word/rec.onnx");
}

// The catalog's sizes and digests are those of the files the build ships.
// When they differ, the message gives the lines to put in the catalog
// (tools/catalog-lines/catalog-lines --write does it).
TEST(OCRModelCatalog, DescribesTheShippedFilesExactly) {
  const std::filesystem::path shipped = HOVRA_SHIPPED_MODELS;
  // Whole records are compared, so a shared file is kept and hashed once. Two entries with one
  // path but different sizes would both stay and break the count of five.
  std::vector<OCRModelFile> files;
  for (const OCRModel& m : OCRModelCatalog::models())
    for (const OCRModelFile& f : m.files())
      if (std::ranges::find(files, f) == files.end()) files.push_back(f);
  ASSERT_EQ(files.size(), 5u);

  // Filled for each file, matching or not, so that a failure prints the complete set of lines and
  // not just the first difference.
  std::string wanted;
  bool differs = false;
  for (const OCRModelFile& f : files) {
    const std::filesystem::path onDisk = shipped / f.path;
    const std::optional<std::int64_t> bytes = OCRModelStore::fileSize(onDisk);
    ASSERT_TRUE(bytes.has_value()) << onDisk << " is missing";
    const auto digest = OCRModelStore::sha256(onDisk);
    ASSERT_TRUE(digest.has_value()) << onDisk;
    differs = differs || *bytes != f.bytes || *digest != f.sha256;
    wanted += "  \"" + f.path + "\", " + std::to_string(*bytes) + ", \"" + *digest + "\"\n";
  }
  EXPECT_FALSE(differs) << "the catalog does not describe the files in " << shipped
                        << "; they are:\n" << wanted
                        << "(tools/catalog-lines/catalog-lines --write puts them in the catalog)";
}

}  // namespace
}  // namespace ocr
