#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/TargetLanguage.h"
#include "platform/Executor.h"
#include "platform/SerialWorker.h"
#include "platform/TranslationService.h"

// Whether Hebrew can be translated into a target on this machine.
enum class TranslatorStatus {
  ready,          // the language pack is installed
  needsDownload,  // possible once the system downloads the pack
  unsupported,    // not possible on this machine
};

// Translates Hebrew into the current target language through the machine's
// translation service, with a cache of the last translations.
//
// An actor: its state (target, session, cache) lives on its own worker thread
// and every call runs there, one at a time. A translation does not hold the
// worker while the service works, so status questions, retargets and other
// translations run meanwhile. Every answer reaches the caller on the executor
// the caller names (the main thread in the application).
//
// The service must outlive the translator. Destroying the translator waits
// for the call running on its worker; answers still owed are dropped.
class HebrewTranslator {
 public:
  using TranslateResult = std::expected<std::string, platform::TranslationError>;
  using TranslateDone = std::function<void(TranslateResult)>;
  using StatusDone = std::function<void(TranslatorStatus)>;

  // The most translations the cache keeps; the first stored goes first.
  static constexpr std::size_t cacheLimit = 200;

  // The source language of every translation: Hebrew, by its code.
  static const std::string& hebrew();

  HebrewTranslator(TargetLanguage target, platform::TranslationService& service);
  ~HebrewTranslator();

  HebrewTranslator(const HebrewTranslator&) = delete;
  HebrewTranslator& operator=(const HebrewTranslator&) = delete;

  // The finished translation of `text` into the current target, or the
  // service's error unchanged.
  void translate(std::string text, platform::Executor& deliverTo, TranslateDone done);

  // Whether Hebrew to the current target is usable now. Asks the service
  // every time; never fails.
  void status(platform::Executor& deliverTo, StatusDone done);

  // The same question for any target, without a translator.
  static void availability(TargetLanguage language, platform::TranslationService& service,
                           platform::Executor& deliverTo, StatusDone done);

  // A new target drops the session and empties the cache; the same target
  // changes nothing. `done`, when given, runs on `deliverTo` afterwards.
  void setTarget(TargetLanguage language);
  void setTarget(TargetLanguage language, platform::Executor& deliverTo,
                 std::function<void()> done);

  void target(platform::Executor& deliverTo, std::function<void(TargetLanguage)> done);

  // Drops the held session (the next translation opens a new one, which sees
  // language packs installed meanwhile) and keeps the cache.
  void resetSession();
  void resetSession(platform::Executor& deliverTo, std::function<void()> done);

 private:
  class ServiceGate;

  // All of these run on the worker.
  void startTranslation(std::string text, platform::Executor& deliverTo, TranslateDone done);
  void finishTranslation(platform::TranslationResult answer, const std::string& text,
                         TargetLanguage callTarget, platform::Executor& deliverTo,
                         TranslateDone done);
  void remember(std::string translation, const std::string& text);
  void retarget(TargetLanguage language);

  platform::TranslationService& service_;

  // Worker state.
  TargetLanguage target_;
  std::shared_ptr<platform::TranslationSession> session_;
  std::unordered_map<std::string, std::string> cache_;  // Hebrew as passed in -> translation
  std::deque<std::string> cacheOrder_;                  // in the order first stored

  // Where the service's answers re-enter the worker; closed on destruction.
  std::shared_ptr<ServiceGate> gate_;
  // Last, so it stops before the state it works on goes away.
  platform::SerialWorker worker_;
};
