#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/DefaultsStore.h"
#include "platform/TranslationService.h"

namespace platform {

// Which translation service a run uses.
enum class TranslationBackend {
  server,     // a translation server on this machine (LibreTranslateService)
  simulated,  // the simulated service, for a demonstration run without a server
};

// The backend named by the value of HOVRA_TRANSLATION: "simulated" picks the
// simulated service; unset or empty picks the server. Any other value is not a
// backend (the caller falls back to the server and says so).
std::optional<TranslationBackend> translationBackendNamed(const char* value);

// The translation service of this run. HOVRA_TRANSLATION is read once per
// process, at the first call. The server's client reads its address from
// `defaults`, which must outlive the service, and its API key from the key
// file beside a defaults file (TranslationServerSettings::keyFileFor). The simulated one
// offers English, Russian and French as packs to download (preparing installs
// them at once) and knows no translations, so every translation fails with a
// general error.
std::unique_ptr<TranslationService> makeTranslationService(DefaultsStore& defaults);

}  // namespace platform
