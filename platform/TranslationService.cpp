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
    case Kind::noServer:
      if (description.empty()) return "No translation server answers. Start a local translation server with the Hebrew language models.";
      return "No translation server answers at " + description +
             ". Start a local translation server there with the Hebrew language models.";
    case Kind::noAnswer:
      if (description.empty()) return "The translation server didn't answer.";
      return "The translation server at " + description + " didn't answer.";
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
    case TranslationError::Kind::noServer: return "noServer";
    case TranslationError::Kind::noAnswer: return "noAnswer";
    case TranslationError::Kind::other: return "other";
  }
  return "other";
}

}  // namespace platform
