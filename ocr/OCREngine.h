#pragma once

// The reading engine: finds the words drawn in a picture with a reading
// model's detector network and reads each one with its recogniser network.
//
// One engine serves one model and holds its two sessions for as long as it
// lives. It is used by one caller at a time and holds no lock.

#include "ocr/OCRBlock.h"
#include "ocr/OCREngineError.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "ocr/OCRPicture.h"
#include "ocr/OCRRect.h"
#include "ocr/OCRSession.h"
#include "ocr/OCRWord.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocr {

// Where a model's three files are.
struct OCREngineFiles {
  std::filesystem::path detector;
  std::filesystem::path recognizer;
  std::filesystem::path charset;
};

// A picture made ready for the detector.
struct OCRPreparedImage {
  std::vector<float> values;  // planes red, green, blue of height x width, rows from the top
  int width = 0;              // tensor width, a multiple of 32
  int height = 0;             // tensor height, a multiple of 32
  int drawnWidth = 0;         // the picture's width inside the tensor
  int drawnHeight = 0;        // the picture's height inside the tensor
  double factor = 0;          // tensor pixels per picture pixel
};

// A connected set of text pixels of the detector's map.
struct OCRRegion {
  int count = 0;
  int minX = 0;
  int maxX = 0;
  int minY = 0;
  int maxY = 0;

  bool operator==(const OCRRegion&) const = default;
};

// The text and confidence decoded from one crop's class scores.
struct OCRDecoded {
  std::string text;
  float confidence = 0;

  bool operator==(const OCRDecoded&) const = default;
};

class OCREngine {
 public:
  template <typename T>
  using Result = std::expected<T, OCREngineFailure>;

  static constexpr float kDefaultMinimumConfidence = 0.3f;
  static constexpr int kDefaultBatchSize = 16;
  static constexpr int kRecognizerHeight = 48;
  static constexpr int kLongestDetectorSide = 1280;

  // The engine for `model` from its files in `store`; modelNotInstalled when
  // one of them is missing or has another size than the catalog's.
  static Result<std::unique_ptr<OCREngine>> create(const OCRModel& model,
                                                   const OCRModelStore& store);
  // The engine for `model` from files at the given paths (not checked
  // against the catalog).
  static Result<std::unique_ptr<OCREngine>> create(const OCRModel& model,
                                                   const OCREngineFiles& files);
  // The engine over two networks already opened, with the given vocabulary.
  // unexpectedOutput when a network has no input or no output name.
  static Result<std::unique_ptr<OCREngine>> create(const OCRModel& model, OCRSessions sessions,
                                                   std::vector<std::string> vocabulary);

  OCREngine(const OCREngine&) = delete;
  OCREngine& operator=(const OCREngine&) = delete;

  const OCRModel& model() const { return model_; }
  const std::string& detectorInput() const { return detectorInput_; }
  const std::string& detectorOutput() const { return detectorOutput_; }
  const std::string& recognizerInput() const { return recognizerInput_; }
  const std::string& recognizerOutput() const { return recognizerOutput_; }
  const std::vector<std::string>& vocabulary() const { return vocabulary_; }
  float minimumConfidence() const { return minimumConfidence_; }
  int batchSize() const { return batchSize_; }

  // How many threads the engine may keep busy at once besides the runtime's
  // own: to prepare the detector's input in bands, and to make several
  // recogniser runs at once, each on a thread of its own. An engine opened
  // from files takes as many as the runtime has threads per run; one over
  // networks handed in works on the calling thread alone unless told
  // otherwise here, and its recogniser must then take runs from several
  // threads at once. The results are the same either way.
  int workThreads() const { return workThreads_; }
  void setWorkThreads(int threads) { workThreads_ = threads > 1 ? threads : 1; }

  // When set, detection uses this scale as it is instead of the one worked
  // out from the caller's scale.
  std::optional<double> detectionScaleOverride() const { return detectionScaleOverride_; }
  void setDetectionScaleOverride(std::optional<double> scale) { detectionScaleOverride_ = scale; }

  // The word boxes of `picture`, in its pixels. `scale` is picture pixels
  // per screen point.
  Result<std::vector<OCRRect>> detect(const OCRPicture& picture, double scale);

  // One word per box, in the same order: the text read in the box, or an
  // empty text with confidence 0 when it could not be read with enough
  // confidence. A failure discards the whole call.
  Result<std::vector<OCRWord>> recognize(std::span<const OCRRect> boxes,
                                         const OCRPicture& picture);

  // The block of text under `point` (picture pixels, top-left origin): the
  // paragraph around the nearest word, recognised a row at a time as needed.
  // None when no word is near the point or the block holds no Hebrew.
  //
  // Words touching one of `cutEdges` are left out, so that no word cut by
  // the picture's edge is read as a shorter one. Before the whole picture
  // is searched for words, a small area around the point is looked at: when
  // it holds no contrast that text could make, or the detector finds no word
  // near the point there, the read ends at once with none.
  Result<std::optional<OCRBlock>> readBlock(const OCRPicture& picture, OCRPoint point,
                                            double scale, OCREdges cutEdges = {});
  // Every text line of the picture, in reading order.
  Result<std::vector<std::string>> readAll(const OCRPicture& picture, double scale);

  // ---- The steps, each a pure function of its arguments. ----

  // The recogniser's classes from the character list's text: the blank, one
  // entry per line, then a space.
  static std::vector<std::string> vocabularyFromCharset(std::string_view text);
  // The vocabulary as a recogniser with `classes` outputs uses it. Characters
  // are only ever added at the end of the list, before the space, so a
  // network trained on an earlier, shorter list still reads with the longer
  // one: its first classes keep their characters and its last class is the
  // space. A vocabulary that does not end in the space, or a network with as
  // many classes or more, is taken as it is.
  static std::vector<std::string> vocabularyForClasses(const std::vector<std::string>& vocabulary,
                                                       int classes);

  // Detection scale from the caller's picture pixels per point (between 1
  // and 2), or the override as it is.
  static double detectionScale(double callerScale, std::optional<double> override);

  // Draws the picture at `scale` (its longer side at most 1280 pixels) into
  // a black tensor whose sides are multiples of 32, normalised per channel.
  static std::expected<OCRPreparedImage, OCREngineError> prepareImage(const OCRPicture& picture,
                                                                       double scale);

  // The 8-connected regions of map pixels above `threshold` within the
  // top-left `width` x `height` of a map of `columns` per row, in the raster
  // order of their first pixels. Regions of fewer than 3 pixels are left out.
  static std::vector<OCRRegion> textRegions(std::span<const float> map, int columns, int width,
                                            int height, float threshold);

  // A region grown by the model's unclip ratio, taken back to picture pixels
  // (`factor` map pixels per picture pixel) and clipped to the picture; none
  // when it is too small on the way.
  static std::optional<OCRRect> wordBox(const OCRRegion& region, float unclipRatio, double factor,
                                        int pictureWidth, int pictureHeight);

  // Unites boxes that lie on one line and nearly touch.
  static std::vector<OCRRect> mergeBoxes(std::vector<OCRRect> boxes);

  // The boxes without those that come within a third of their height (at
  // least 2 pixels) of one of `cut`, the cut edges of a picture of `width` x
  // `height` pixels.
  static std::vector<OCRRect> withoutCutWords(std::vector<OCRRect> boxes, OCREdges cut,
                                              int width, int height);

  // The area around `point` looked at before a whole picture is searched:
  // 256 x 96 screen points (`scale` picture pixels each), clipped to the
  // picture.
  static OCRRect nearArea(OCRPoint point, double scale, int width, int height);

  // Whether the area around `point` (nearArea) holds the contrast text
  // makes: readBlock reads nothing where it does not, so a caller may skip
  // the engine altogether there.
  static bool mayHoldText(const OCRPicture& picture, OCRPoint point, double scale);

  // Whether `area` of the picture holds the sharp contrast drawn text makes:
  // a few pairs of neighbouring pixels whose luminance differs by at least
  // 32 of 255. Flat grounds and smooth gradients hold none.
  static bool hasSharpContrast(const OCRPicture& picture, const OCRRect& area);

  // One crop rectangle per box: a little above and below it and up to
  // `sideways` of its height to each side, never into a neighbour on the
  // same line, clipped to `bounds`.
  static std::vector<OCRRect> cropRects(std::span<const OCRRect> boxes, double sideways,
                                        double vertical, const OCRRect& bounds);

  // The width of a crop scaled to the recogniser's height.
  static int scaledWidth(const OCRRect& crop);
  // The tensor width a scaled width is padded (or squeezed) to.
  static int bucketWidth(int scaledWidth);
  // Crop indices by bucket width; crops under 2 x 2 pixels are left out.
  static std::map<int, std::vector<std::size_t>> widthGroups(std::span<const OCRRect> crops);

  // Mean luminance (0 to 1) of the border of the drawn part of an RGBX
  // canvas of `stride` pixels per row.
  static float borderLuminance(const std::uint8_t* canvas, std::size_t stride, int drawnWidth,
                               int height);

  // Writes one canvas (`width` pixels per row, kRecognizerHeight rows) into
  // `out` as planes blue, green, red, inverting the drawn part when `invert`.
  static void cropValues(const std::uint8_t* canvas, int width, int drawnWidth, bool invert,
                         float* out);

  // Greedy decoding of `steps` x `classes` scores (probabilities or logits).
  // The text is cleaned; text and confidence stay empty when nothing was
  // emitted or the mean character probability is below `minimumConfidence`.
  static OCRDecoded decode(std::span<const float> scores, int steps, int classes,
                           const std::vector<std::string>& vocabulary, float minimumConfidence);

  // Hebrew and typographic quotation marks as plain ASCII quotes.
  static std::string normalizeQuotes(std::string_view text);
  // normalizeQuotes, then two apostrophes after a Hebrew-block character
  // (before another one, white space, a non-word character or the end) as
  // one double quote.
  static std::string cleanText(std::string_view text);

 private:
  OCREngine(OCRModel model, OCRSessions sessions, std::vector<std::string> vocabulary);

  // Word boxes of `picture` drawn at `factor` tensor pixels per picture
  // pixel (or less, for a picture longer than the detector takes).
  Result<std::vector<OCRRect>> detectAt(const OCRPicture& picture, double factor);
  // Whether the detector finds a word near `point` in `area` alone, drawn at
  // the factor a whole-picture detection at `drawScale` would use.
  Result<bool> wordNear(const OCRPicture& picture, OCRPoint point, const OCRRect& area,
                        double drawScale);

  OCRModel model_;
  std::optional<double> detectionScaleOverride_;
  std::unique_ptr<OCRSession> detector_;
  std::unique_ptr<OCRSession> recognizer_;
  std::string detectorInput_;
  std::string detectorOutput_;
  std::string recognizerInput_;
  std::string recognizerOutput_;
  std::vector<std::string> vocabulary_;
  float minimumConfidence_ = kDefaultMinimumConfidence;
  int batchSize_ = kDefaultBatchSize;
  int workThreads_ = 1;
};

}  // namespace ocr
