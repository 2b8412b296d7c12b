#pragma once

// Pieces of the reading engine shared between its source files; not for
// callers of the engine.

#include "ocr/OCREngineError.h"
#include "ocr/OCRPicture.h"
#include "ocr/OCRRect.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <vector>

namespace ocr::detail {

// The sizes of a picture prepared for the detector.
struct DetectorLayout {
  int width = 0;        // tensor width, a multiple of 32
  int height = 0;       // tensor height, a multiple of 32
  int drawnWidth = 0;   // the picture's width inside the tensor
  int drawnHeight = 0;  // the picture's height inside the tensor
  double factor = 0;    // tensor pixels per picture pixel

  std::size_t valueCount() const { return 3 * static_cast<std::size_t>(width) * height; }
};

// The layout of `picture` drawn at `scale`; unreadablePicture for a picture
// without pixels.
std::expected<DetectorLayout, OCREngineError> detectorLayout(const OCRPicture& picture,
                                                             double scale);

// Writes every one of the layout's values into `values`: the picture scaled
// and normalised per channel, black around it, in bands of rows on up to
// `threads` threads. The values do not depend on the threads. May throw
// std::bad_alloc.
void writeDetectorInput(const OCRPicture& picture, const DetectorLayout& layout, float* values,
                        int threads = 1);

// OCREngine::mergeBoxes by scanning all remaining boxes for each box: slow
// for many boxes, but it takes any input. mergeBoxes uses it for boxes whose
// coordinates are not all finite or whose heights are negative.
std::vector<OCRRect> mergeBoxesByScan(std::vector<OCRRect> boxes);

// Calls work(i) for every i from 0 to count - 1, on the calling thread and
// up to threads - 1 helper threads (kept for the process and shared by every
// call), handing the i out in increasing order; the caller does whatever no
// helper has taken, and waits only for pieces a helper is working on. Once
// a call returns false no further i is handed out; those already handed out
// still finish. Runs on the calling thread alone when threads is 1 or no
// thread can be started. `work` must not throw.
void forEachAtOnce(std::size_t count, int threads, const std::function<bool(std::size_t)>& work);

}  // namespace ocr::detail
