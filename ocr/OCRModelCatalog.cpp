#include "ocr/OCRModelCatalog.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace ocr {

namespace {

// The files of the model repository, as the build ships them in models/ and
// installs them in the application folder. tools/catalog-lines prints these
// lines from the files in models/ (and rewrites them with --write); the
// catalog test holds them to those files, so a retrained model cannot ship
// with stale sizes or digests.
struct ShippedFile {
  std::string_view path;
  std::int64_t bytes;
  std::string_view sha256;
};

// BEGIN shipped model files
constexpr ShippedFile kCharset{"charset_v2f.txt", 343, "da9d18a03580763b4da6f5e28dc55b0f131fc0861a10476b231f42299183aa21"};
constexpr ShippedFile kDetector{"word-det/det.onnx", 4745517, "30a86f5731181461d08021402766601e4302a9b9b9666be8aff402696339cdff"};
constexpr ShippedFile kAccurateRecognizer{"server-svtrv2/ctc.onnx", 6995147, "976bc0a5336b306a8c84c79afb698aa3964ab2bdf4c98c4d2eedd7c44624e891"};
constexpr ShippedFile kCompactRecognizer{"server-svtrv2/ctc.int8.onnx", 1814833, "c61a1df638aaf245dd6b02a03d9ae704573b677b882ca56edbe25e8c9cc4b92f"};
constexpr ShippedFile kQuickRecognizer{"mobile-word/rec.onnx", 1303782, "9dc8fdd953b03da0eae9bfba5048f07f148781ee4db20f35a75908dba792ea1a"};
constexpr float kDetectorThreshold = 0.4f;
constexpr float kDetectorUnclipRatio = 1.5f;
// END shipped model files

constexpr std::string_view kRepositoryName = "paddleocr-hebrew";

// The build's settings (see the top CMakeLists.txt): an HTTPS repository the
// maker publishes the files at, and the web page that describes them. Empty:
// the repository is the one installed in the application folder, and there is
// no page.
#ifndef HOVRA_MODEL_REPOSITORY_URL
#define HOVRA_MODEL_REPOSITORY_URL ""
#endif
#ifndef HOVRA_MODEL_PAGE_URL
#define HOVRA_MODEL_PAGE_URL ""
#endif
constexpr std::string_view kRepositorySetting = HOVRA_MODEL_REPOSITORY_URL;
constexpr std::string_view kPageSetting = HOVRA_MODEL_PAGE_URL;

OCRModelFile fileOf(const ShippedFile& shipped) {
  return {std::string(shipped.path), shipped.bytes, std::string(shipped.sha256)};
}

OCRModel makeModel(std::string id, std::string name, std::string summary,
                   const ShippedFile& recognizer) {
  return OCRModel{
      .id = std::move(id),
      .name = std::move(name),
      .summary = std::move(summary),
      .detector = fileOf(kDetector),
      .recognizer = fileOf(recognizer),
      .charset = fileOf(kCharset),
      .detectorThreshold = kDetectorThreshold,
      .detectorUnclipRatio = kDetectorUnclipRatio,
  };
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// A local folder as a file: address ending in "/", every byte outside the
// plain path characters written as %XX.
std::string fileAddress(const std::filesystem::path& folder) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (const unsigned char c : folder.string()) {
    if (unreserved(c)) {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 0xF];
    }
  }
  if (!address.ends_with('/')) address += '/';
  return address;
}

}  // namespace

std::string OCRModelFile::remoteURL() const {
  std::string_view base = OCRModelCatalog::downloadBase();
  if (base.empty()) return {};
  return std::string(base) + path;
}

namespace OCRModelCatalog {

std::string_view repository() { return kRepositoryName; }
// The recognisers are this project's own; the detector is PaddleOCR's
// (PP-OCRv4), taken unchanged from an npm package that carries it.
std::string_view author() { return "the Hovra project"; }
std::string_view usageTerms() { return "Apache-2.0"; }
std::string_view detectorAuthor() { return "PaddlePaddle Authors"; }
std::string_view detectorUsageTerms() { return "Apache-2.0"; }
std::string_view detectorPageURL() { return "https://github.com/PaddlePaddle/PaddleOCR"; }
std::string_view revision() { return {}; }
std::string_view pageURL() { return kPageSetting; }

std::string_view repositorySetting() { return kRepositorySetting; }

std::filesystem::path installedRepository() {
  // The executable sits in Contents/MacOS; the build puts the repository in
  // Contents/Resources/models/<repository>.
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return executable.parent_path().parent_path() / "Resources" / "models" / kRepositoryName;
}

std::string_view downloadBase() {
  static const std::string base = [] {
    if (!kRepositorySetting.empty()) {
      // Anything remote comes over HTTPS only; the build refuses other
      // settings, and this keeps a hand-edited one from being used.
      if (!kRepositorySetting.starts_with("https://") || !kRepositorySetting.ends_with('/'))
        return std::string();
      return std::string(kRepositorySetting);
    }
    const std::filesystem::path folder = installedRepository();
    return folder.empty() ? std::string() : fileAddress(folder);
  }();
  return base;
}

const OCRModel& accurate() { return models()[0]; }
const OCRModel& compact() { return models()[1]; }
const OCRModel& quick() { return models()[2]; }

std::span<const OCRModel, 3> models() {
  static const std::array<OCRModel, 3> all{
      makeModel("accurate", "Accurate",
                "The one to start with: reads pictures best, and screen text as well as any.",
                kAccurateRecognizer),
      makeModel("compact", "Compact",
                "Reads as well as Accurate in about half the download, a little more slowly.",
                kCompactRecognizer),
      makeModel("quick", "Quick",
                "The smallest download and the fastest; misreads more in pictures and large display type.",
                kQuickRecognizer),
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
