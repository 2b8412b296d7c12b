/*
 * Turns a reading failure into text: the engine's own errors map to fixed sentences, while runtime
 * and file errors pass on the message they carry.
 */
#include "ocr/OCREngineError.h"

namespace ocr {

std::string_view description(OCREngineError error) {
  switch (error) {
    case OCREngineError::modelNotInstalled:
      return "The reading model isn't downloaded.";
    case OCREngineError::unreadablePicture:
      return "The picture couldn't be prepared for reading.";
    case OCREngineError::unexpectedOutput:
      return "The reading model answered in a form Hovra doesn't understand.";
  }
  // Reached only by a value outside the enumerators, which yields empty text.
  return {};
}

std::string description(const OCREngineFailure& failure) {
  struct Describe {
    // The exact match picks the enum overload above, not the variant one, so this doesn't recurse.
    std::string operator()(OCREngineError error) const { return std::string(description(error)); }
    std::string operator()(const ort::Error& error) const { return error.message; }
    std::string operator()(const OCRFileError& error) const { return error.message; }
  };
  return std::visit(Describe{}, failure);
}

}  // namespace ocr
