#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/DefaultsStore.h"
#include "platform/Executor.h"
#include "platform/translation/LibreTranslateService.h"

namespace platform {

// The translation server's address and API key as the user sets them in the
// settings, and the check that asks a server what it offers.
//
// The address lives in the defaults (`translationServerURL`); the key in a
// file of its own beside a defaults file (TranslationServerKey), or, for a
// store kept in memory (tests), in the defaults under
// `translationServerAPIKey`. The key is never handed back: only whether one
// is stored.
class TranslationServerSettings {
 public:
  // The languages a check looks for, in the order it names them.
  struct Offer {
    std::string address;               // as the user may see it
    std::vector<std::string> targets;  // codes the server translates Hebrew into
  };
  using CheckResult = std::expected<Offer, std::string>;

  explicit TranslationServerSettings(DefaultsStore& defaults, TranslationServerTimeouts timeouts = {});
  // Stops a check under way; its answer is dropped.
  ~TranslationServerSettings();

  TranslationServerSettings(const TranslationServerSettings&) = delete;
  TranslationServerSettings& operator=(const TranslationServerSettings&) = delete;

  // The key's file for a store: beside its file, none for a store in memory.
  static std::optional<std::filesystem::path> keyFileFor(const DefaultsStore& defaults);

  // The address set, as stored; empty when none is. It may hold a user name
  // and password: never show or log it as it is.
  std::string storedAddress() const;
  // The address set as the user may see it: without a user name or password.
  std::string shownStoredAddress() const;
  // The address in use as the user may see it: the stored one when it is
  // allowed, the usual one when none is stored, the stored text (without
  // credentials) when it is refused: then nothing is sent anywhere, which
  // addressProblem() tells.
  std::string addressInUse() const;
  // Why the stored address is refused; none when it is fine or unset.
  std::optional<std::string> addressProblem() const;

  // Stores `url` after checking it (blank: back to the usual address). A
  // refused address is not stored; the error says why, for the user.
  std::expected<void, std::string> setAddress(std::string_view url);

  bool hasKey() const;
  // Stores the key (empty removes it). The error never holds the key.
  std::expected<void, std::string> setKey(std::string_view key);

  // Asks the server at the stored address which languages it translates
  // Hebrew into, and hands the answer to `done` on `deliverTo`. A newer
  // check replaces one under way, whose answer is dropped.
  void check(Executor& deliverTo, std::function<void(CheckResult)> done);

 private:
  DefaultsStore& defaults_;
  const TranslationServerTimeouts timeouts_;
  std::jthread check_;
};

}  // namespace platform
