#include "platform/TranslationService.h"

namespace platform {

std::string TranslationError::message() const {
  switch (kind) {
    case Kind::notInstalled:
      return "The language pack for this translation isn't downloaded.";
    case Kind::unsupportedSourceLanguage:
      return "Translating from this language isn't supported on this computer.";
    case Kind::unsupportedLanguagePairing:
      return "Translating between these languages isn't supported on this computer.";
    case Kind::other:
      break;
  }
  return description.empty() ? std::string("The translation failed.") : description;
}

std::string_view kindName(TranslationError::Kind kind) {
  switch (kind) {
    case TranslationError::Kind::notInstalled: return "notInstalled";
    case TranslationError::Kind::unsupportedSourceLanguage: return "unsupportedSourceLanguage";
    case TranslationError::Kind::unsupportedLanguagePairing: return "unsupportedLanguagePairing";
    case TranslationError::Kind::other: return "other";
  }
  return "other";
}

}  // namespace platform
