#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Executor.h"

namespace platform {

// Languages are passed by their code ("he", "en", "ru", "fr"). Every session and
// every question uses the service's high-fidelity models; there is no other mode.

// Whether the service can translate from one language into another on this
// machine.
enum class TranslationAvailability {
  installed,    // ready now
  supported,    // possible once the language pack is downloaded
  unsupported,  // not possible on this machine
};

// Why a translation (or the download of a language pack) failed.
struct TranslationError {
  enum class Kind {
    notInstalled,                // the language pack is not downloaded
    unsupportedSourceLanguage,   // the service cannot translate from the source
    unsupportedLanguagePairing,  // the service cannot translate between the two
    noServer,                    // nothing answers at the service's address
    noAnswer,                    // the service took the request and stayed silent
    other,                       // anything else; `description` says what
  };

  Kind kind = Kind::other;
  // The service's own words: for `other`, what went wrong; for `noServer`
  // and `noAnswer`, the address asked (as the user may see it); for the
  // other kinds, empty or a detail for logs.
  std::string description;

  static TranslationError notInstalled(std::string detail = {}) {
    return {Kind::notInstalled, std::move(detail)};
  }
  static TranslationError unsupportedSourceLanguage() { return {Kind::unsupportedSourceLanguage, {}}; }
  static TranslationError unsupportedLanguagePairing() { return {Kind::unsupportedLanguagePairing, {}}; }
  static TranslationError noServer(std::string address) { return {Kind::noServer, std::move(address)}; }
  static TranslationError noAnswer(std::string address) { return {Kind::noAnswer, std::move(address)}; }
  static TranslationError other(std::string description) { return {Kind::other, std::move(description)}; }

  // A sentence for the user or a log: fixed for each kind (naming the
  // address for `noServer` and `noAnswer`), the service's description for
  // `other`.
  std::string message() const;

  friend bool operator==(const TranslationError&, const TranslationError&) = default;
};

// The case name ("notInstalled", ...), for reports that show an error by its kind.
std::string_view kindName(TranslationError::Kind kind);

using TranslationResult = std::expected<std::string, TranslationError>;
using PrepareResult = std::expected<void, TranslationError>;

// A translation session from one source language into one target. Sessions are
// made without waiting; whether they work shows in their translations. A
// session sees the language packs as they were when it was made, so a pack
// downloaded later needs a new session.
class TranslationSession {
 public:
  virtual ~TranslationSession() = default;

  virtual const std::string& source() const = 0;
  virtual const std::string& target() const = 0;

  // Translates `text` (possibly several lines) and hands the translated text,
  // or the reason it failed, to `done` on `deliverTo`. Returns at once; the
  // caller's thread is free while the service works. Dropping the session while
  // a translation is under way is allowed: the translation still answers.
  virtual void translate(std::string text, Executor& deliverTo,
                         std::function<void(TranslationResult)> done) = 0;
};

// The machine's translation service. All calls may come from any thread and
// return at once; answers reach `done` on the executor the caller names, never
// inside the call itself.
class TranslationService {
 public:
  virtual ~TranslationService() = default;

  virtual std::shared_ptr<TranslationSession> makeSession(std::string source,
                                                          std::string target) = 0;

  virtual void availability(std::string source, std::string target, Executor& deliverTo,
                            std::function<void(TranslationAvailability)> done) = 0;

  // Downloads the language pack that translating from `source` into `target`
  // needs. Succeeds at once when it is already installed.
  virtual void prepare(std::string source, std::string target, Executor& deliverTo,
                       std::function<void(PrepareResult)> done) = 0;
};

}  // namespace platform
