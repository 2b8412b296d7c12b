#include "ocr/OCRModelCatalog.h"

#include <string>

namespace ocr {

namespace {

// ============================================================================
// Model repository configuration: NOT YET SET.
//
// These values name where the models are published and how their files are
// checked. They are not known yet, so every one of them is left empty; an
// empty value means "not set". While any value a download needs is empty,
// OCRModelStore::download refuses with OCRModelStoreError::Kind::notConfigured
// instead of fetching from a guessed place, and pageURL()/author() are empty.
// Fill them in together, from the published repository, never by guessing.
// ============================================================================
struct RepositoryConfig {
  // Host of the repository's web page, e.g. "models.example.org" (no scheme).
  std::string_view pageHost;
  // Host files are downloaded from (often the same as pageHost).
  std::string_view downloadHost;
  // The organisation that owns the repository, as it appears in its address.
  std::string_view owner;
  // The pinned commit revision: 40 lowercase hexadecimal digits.
  std::string_view revision;
  // The author's display name shown in settings.
  std::string_view authorDisplayName;
  // SHA-256 digests of the five files, 64 lowercase hexadecimal digits each.
  std::string_view charsetSha256;        // charset_v2f.txt
  std::string_view detectorSha256;       // word-det/det.onnx
  std::string_view accurateRecSha256;    // server-svtrv2/ctc.onnx
  std::string_view compactRecSha256;     // server-svtrv2/ctc.int8.onnx
  std::string_view quickRecSha256;       // mobile-word/rec.onnx
};

constexpr RepositoryConfig kRepository{
    .pageHost = "",           // NOT YET SET
    .downloadHost = "",       // NOT YET SET
    .owner = "",              // NOT YET SET
    .revision = "",           // NOT YET SET
    .authorDisplayName = "",  // NOT YET SET
    .charsetSha256 = "",      // NOT YET SET
    .detectorSha256 = "",     // NOT YET SET
    .accurateRecSha256 = "",  // NOT YET SET
    .compactRecSha256 = "",   // NOT YET SET
    .quickRecSha256 = "",     // NOT YET SET
};
// ============================================================================

constexpr std::string_view kRepositoryName = "paddleocr-hebrew";

OCRModelFile charsetFile() {
  return {"charset_v2f.txt", 280, std::string(kRepository.charsetSha256)};
}

OCRModelFile detectorFile() {
  return {"word-det/det.onnx", 4819576, std::string(kRepository.detectorSha256)};
}

OCRModel makeModel(std::string id, std::string name, std::string summary,
                   OCRModelFile recognizer) {
  return OCRModel{
      .id = std::move(id),
      .name = std::move(name),
      .summary = std::move(summary),
      .detector = detectorFile(),
      .recognizer = std::move(recognizer),
      .charset = charsetFile(),
      .detectorThreshold = 0.4f,
      .detectorUnclipRatio = 1.3f,
  };
}

}  // namespace

std::string OCRModelFile::remoteURL() const {
  std::string_view base = OCRModelCatalog::downloadBase();
  if (base.empty()) return {};
  return std::string(base) + path;
}

namespace OCRModelCatalog {

std::string_view repository() { return kRepositoryName; }
std::string_view author() { return kRepository.authorDisplayName; }
std::string_view usageTerms() { return "Apache-2.0"; }
std::string_view revision() { return kRepository.revision; }

std::string_view pageURL() {
  static const std::string url = [] {
    if (kRepository.pageHost.empty() || kRepository.owner.empty()) return std::string();
    return "https://" + std::string(kRepository.pageHost) + "/" +
           std::string(kRepository.owner) + "/" + std::string(kRepositoryName);
  }();
  return url;
}

std::string_view downloadBase() {
  static const std::string base = [] {
    if (kRepository.downloadHost.empty() || kRepository.owner.empty() ||
        kRepository.revision.empty())
      return std::string();
    return "https://" + std::string(kRepository.downloadHost) + "/" +
           std::string(kRepository.owner) + "/" + std::string(kRepositoryName) +
           "/resolve/" + std::string(kRepository.revision) + "/";
  }();
  return base;
}

const OCRModel& accurate() { return models()[0]; }
const OCRModel& compact() { return models()[1]; }
const OCRModel& quick() { return models()[2]; }

std::span<const OCRModel, 3> models() {
  static const std::array<OCRModel, 3> all{
      makeModel("accurate", "Accurate",
                "Reads small text best, and quickly. The one to start with.",
                {"server-svtrv2/ctc.onnx", 77452240, std::string(kRepository.accurateRecSha256)}),
      makeModel("compact", "Compact",
                "Reads as well as Accurate in a third of the space, but takes about twice as long.",
                {"server-svtrv2/ctc.int8.onnx", 19781392,
                 std::string(kRepository.compactRecSha256)}),
      makeModel("quick", "Quick", "Smallest and fastest. Misreads more letters in small text.",
                {"mobile-word/rec.onnx", 7723630, std::string(kRepository.quickRecSha256)}),
  };
  return all;
}

std::string_view defaultModelID() { return "accurate"; }

std::optional<OCRModel> model(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  for (const OCRModel& m : models())
    if (m.id == *id) return m;
  return std::nullopt;
}

}  // namespace OCRModelCatalog

}  // namespace ocr
