/*
 * Holds the rules for changing and showing the translation server's address and key, and runs the
 * check that asks a server for its languages. Input is trimmed and checked before it is stored.
 * The address is parsed again at each use, since the defaults may hold text that never went
 * through setAddress. The check works on its own thread with copies of the address and time-outs,
 * and hands its result to the caller's executor.
 */
#include "platform/translation/TranslationServerSettings.h"

#include <utility>

#include "platform/translation/TranslationServerAddress.h"
#include "platform/translation/TranslationServerKey.h"

namespace platform {

namespace {

// Strips blanks at both ends only: " a b " becomes "a b", so a key with a space inside is still
// refused by its check.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

TranslationServerSettings::TranslationServerSettings(DefaultsStore& defaults, TranslationServerTimeouts timeouts)
    : defaults_(defaults), timeouts_(timeouts) {}

TranslationServerSettings::~TranslationServerSettings() = default;

// The store's runtime type decides. makeTranslationService asks the same function, so the service
// reads the very file that setKey writes.
std::optional<std::filesystem::path> TranslationServerSettings::keyFileFor(const DefaultsStore& defaults) {
  if (const auto* file = dynamic_cast<const JsonFileDefaultsStore*>(&defaults))
    return file->file().parent_path() / "translation-server-key";
  return std::nullopt;
}

std::string TranslationServerSettings::storedAddress() const {
  return defaults_.stringValue(LibreTranslateService::urlKey).value_or("");
}

std::string TranslationServerSettings::shownStoredAddress() const {
  return TranslationServerAddress::withoutCredentials(storedAddress());
}

std::string TranslationServerSettings::addressInUse() const {
  const std::string stored = storedAddress();
  if (stored.empty()) return std::string(TranslationServerAddress::defaultURL);
  const auto parsed = TranslationServerAddress::parse(stored);
  return parsed ? parsed->shown() : TranslationServerAddress::withoutCredentials(stored);
}

std::optional<std::string> TranslationServerSettings::addressProblem() const {
  const std::string stored = storedAddress();
  if (stored.empty()) return std::nullopt;
  const auto parsed = TranslationServerAddress::parse(stored);
  if (parsed) return std::nullopt;
  return parsed.error();
}

std::expected<void, std::string> TranslationServerSettings::setAddress(std::string_view url) {
  const std::string text = trimmed(url);
  if (text.empty()) {
    defaults_.remove(LibreTranslateService::urlKey);
    return {};
  }
  const auto parsed = TranslationServerAddress::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  // The trimmed text is stored, not the parsed form, so a user name and password in it stay and
  // whoever shows it must strip them.
  defaults_.set(LibreTranslateService::urlKey, text);
  return {};
}

bool TranslationServerSettings::hasKey() const {
  if (const auto file = keyFileFor(defaults_); file && TranslationServerKey(*file).isSet()) return true;
  return !defaults_.stringValue(LibreTranslateService::apiKeyKey).value_or("").empty();
}

std::expected<void, std::string> TranslationServerSettings::setKey(std::string_view key) {
  const std::string text = trimmed(key);
  if (auto valid = TranslationServerKey::check(text); !valid) return valid;
  const auto file = keyFileFor(defaults_);
  if (!file) {
    // A store in memory keeps nothing on disk: the key may stay in it.
    if (text.empty())
      defaults_.remove(LibreTranslateService::apiKeyKey);
    else
      defaults_.set(LibreTranslateService::apiKeyKey, text);
    return {};
  }
  // The file is written before the defaults entry goes: if writing fails, this returns early and a
  // key in the defaults is kept.
  if (auto stored = TranslationServerKey(*file).store(text); !stored) return stored;
  // A key once put into the defaults file by hand leaves it now that the
  // key's own file speaks for it.
  defaults_.remove(LibreTranslateService::apiKeyKey);
  return {};
}

// The thread keeps a reference to `deliverTo`, so the executor must live until the check has
// ended.
void TranslationServerSettings::check(Executor& deliverTo, std::function<void(CheckResult)> done) {
  const std::string stored = storedAddress();
  auto address = TranslationServerAddress::parse(stored.empty() ? std::string(TranslationServerAddress::defaultURL)
                                                                 : stored);
  if (!address) {
    deliverTo.post([done = std::move(done), problem = address.error()] { done(std::unexpected(problem)); });
    return;
  }
  // Replacing the thread stops the check before and waits for it.
  check_ = std::jthread([address = *address, timeouts = timeouts_, &deliverTo,
                         done = std::move(done)](std::stop_token stop) mutable {
    auto offered = translationTargetsOffered(address, timeouts, "he", stop);
    // A stopped check ends here and never calls `done`.
    if (stop.stop_requested()) return;
    // message() is used, not the description, because for `noServer` the description is just the
    // address and no sentence.
    CheckResult result = offered ? CheckResult(Offer{address.shown(), std::move(*offered)})
                                 : CheckResult(std::unexpected(offered.error().message()));
    deliverTo.post([done = std::move(done), result = std::move(result)] { done(result); });
  });
}

}  // namespace platform
