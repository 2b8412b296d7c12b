#pragma once

// Networks run by ONNX Runtime on the processor.

#include "ocr/OCRSession.h"

#include <filesystem>

namespace ocr {

// The number of runtime threads one run may use: the active processor cores,
// at least 1 and at most 4.
int intraOpThreadCount();

// Opens the detector and then the recogniser on the process's runtime, with
// one options object for both (intraOpThreadCount() threads, every graph
// optimisation, no memory pattern, threads that sleep between their tasks,
// tensors from the process's TensorMemory pool). The runtime's errors come
// back as it gave them.
std::expected<OCRSessions, OCREngineFailure> openOrtSessions(
    const std::filesystem::path& detector, const std::filesystem::path& recognizer);

}  // namespace ocr
