/*
 * Decides once per process which translation service a run uses, and builds it. The value of an
 * environment variable is turned into a backend, with the server as the fallback, and
 * makeTranslationService creates the matching service for its caller to own.
 */
#include "platform/translation/TranslationServiceChoice.h"

#include <cstdlib>
#include <string>

#include "platform/Log.h"
#include "platform/sim/SimTranslationService.h"
#include "platform/translation/LibreTranslateService.h"
#include "platform/translation/TranslationServerSettings.h"

namespace platform {

std::optional<TranslationBackend> translationBackendNamed(const char* value) {
  const std::string_view name = value ? value : "";
  if (name.empty()) return TranslationBackend::server;
  if (name == "simulated") return TranslationBackend::simulated;
  return std::nullopt;
}

namespace {

TranslationBackend chosenBackend() {
  // A static local is set up once, even with several threads calling, so the error below is logged
  // at most once and later changes of the variable have no effect.
  static const TranslationBackend chosen = [] {
    const char* value = std::getenv("HOVRA_TRANSLATION");
    if (auto backend = translationBackendNamed(value)) return *backend;
    // `value` is not null here: null counts as empty, and that names the server.
    Logger("com.tavrinlabs.hovra", "translation")
        .error("HOVRA_TRANSLATION=" + std::string(value) +
               " names no translation service (the one choice is \"simulated\"); using the "
               "translation server");
    return TranslationBackend::server;
  }();
  return chosen;
}

}  // namespace

std::unique_ptr<TranslationService> makeTranslationService(DefaultsStore& defaults) {
  if (chosenBackend() == TranslationBackend::simulated) {
    auto simulated = std::make_unique<sim::SimTranslationService>();
    for (const char* target : {"en", "ru", "fr"})
      simulated->setPack(target, sim::LanguagePack::downloadable);
    return simulated;
  }
  return std::make_unique<LibreTranslateService>(defaults, LibreTranslateService::Timeouts{},
                                                 TranslationServerSettings::keyFileFor(defaults));
}

}  // namespace platform
