#pragma once

// What a reading-engine call can fail with.

#include "ocr/ort/OrtRuntime.h"

#include <string>
#include <string_view>
#include <variant>

namespace ocr {

// The engine's own failures, each with one fixed sentence.
enum class OCREngineError {
  modelNotInstalled,
  unreadablePicture,
  unexpectedOutput,
};

std::string_view description(OCREngineError error);

// A file the engine had to read (the character list) could not be read or
// was not UTF-8 text.
struct OCRFileError {
  std::string path;
  std::string message;

  bool operator==(const OCRFileError&) const = default;
};

// One of the engine's own errors, an ONNX Runtime error as the library gave
// it, or a file error.
using OCREngineFailure = std::variant<OCREngineError, ort::Error, OCRFileError>;

// The text a caller shows or logs for a failure.
std::string description(const OCREngineFailure& failure);

}  // namespace ocr
