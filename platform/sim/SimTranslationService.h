#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Time.h"
#include "platform/TranslationService.h"

namespace platform::sim {

// What the simulated machine has of the language pack for one target.
enum class LanguagePack {
  installed,     // translations work
  downloadable,  // prepare() installs it
  impossible,    // this machine cannot translate into the target
};

// One call the service received, as tests inspect it.
struct TranslationCall {
  enum class Kind { translate, availability, prepare };
  Kind kind = Kind::translate;
  std::string source;
  std::string target;
  std::string text;  // only for translate

  friend bool operator==(const TranslationCall&, const TranslationCall&) = default;
};

// A translation service in memory. Hebrew ("he") is its one source language.
// Each target has a language pack that is installed, downloadable or impossible
// (a target never given one is impossible). Translations come from a table that
// the test or the self-test supplies; a text missing from it fails with an
// error of kind `other`.
//
// Answers are worked out when they are given, so a held call sees the state at
// its release. While holding is on, every call waits until the test releases it.
// All members are safe to call from any thread.
class SimTranslationService final : public TranslationService {
 public:
  static constexpr const char* sourceLanguage = "he";

  SimTranslationService();
  ~SimTranslationService() override;

  SimTranslationService(const SimTranslationService&) = delete;
  SimTranslationService& operator=(const SimTranslationService&) = delete;

  // --- the simulated machine ---
  void setPack(const std::string& target, LanguagePack pack);
  LanguagePack pack(const std::string& target) const;

  // `translation` is the answer for exactly `text` translated into `target`.
  void addTranslation(const std::string& target, const std::string& text, std::string translation);

  // While set, every translation that would otherwise succeed fails with this error.
  void setTranslationFailure(std::optional<TranslationError> error);
  // While set, every download of a pack fails with this error and installs nothing.
  void setPrepareFailure(std::optional<TranslationError> error);

  // --- holding calls, so tests decide when answers arrive ---
  void setHolding(bool holding);
  std::vector<TranslationCall> heldCalls() const;
  std::size_t heldCount() const;
  // Waits up to `timeout` (real time) until at least `count` calls are held.
  bool waitForHeld(std::size_t count, Duration timeout) const;
  // Answers the held call at `index` (0 is the oldest). Out of range does nothing.
  void release(std::size_t index);
  void releaseAll();

  // --- what happened ---
  std::vector<TranslationCall> calls() const;  // every call received, in order
  std::vector<std::string> translatedTexts() const;  // the texts of translate calls
  std::size_t sessionsMade() const;

  // --- TranslationService ---
  std::shared_ptr<TranslationSession> makeSession(std::string source, std::string target) override;
  void availability(std::string source, std::string target, Executor& deliverTo,
                    std::function<void(TranslationAvailability)> done) override;
  void prepare(std::string source, std::string target, Executor& deliverTo,
               std::function<void(PrepareResult)> done) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::sim
