#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <stop_token>
#include <vector>

#include "platform/DefaultsStore.h"
#include "platform/TranslationService.h"

namespace platform {

// How long a request to the translation server may stay silent: they count
// silence, never the length of a whole request.
struct TranslationServerTimeouts {
  std::chrono::milliseconds connect{2'000};
  std::chrono::milliseconds idle{10'000};
};

// The translation service as a client of a translation server on the user's
// machine that speaks the LibreTranslate HTTP API.
//
// - Availability: `GET /languages`; a pair is `installed` when the source's
//   entry lists the target among its targets and `unsupported` when the list
//   does not; while no server gives a usable list the pair counts as
//   `supported`: the user can make it work by starting one.
// - Translation: `POST /translate`; the lines of a text go in one request, as
//   a list when there are several, and come back line by line. Blank lines
//   stay as they are and are not sent.
// - Preparing: the server cannot download through its API, so this asks it
//   again and succeeds when the pair is offered now; otherwise it fails with a
//   sentence telling the user to start a server at the address in use.
//
// The address (`translationServerURL`, default TranslationServerAddress's)
// is read from the defaults store for every request, and the optional API
// key (sent as `api_key`) from its own file (TranslationServerKey), else from
// `translationServerAPIKey` of the defaults, so a changed setting applies at
// once. An address that is not https, nor http to this computer,
// is refused before any request. A server on this computer is reached
// directly, never through a proxy of the environment; no redirect is
// followed. The API key is a secret: it goes only into
// request bodies, never into an error or a log.
//
// Requests run on a few threads of the service's own; answers reach `done` on
// the executor the caller names. The store must outlive the service and its
// sessions. Destroying the service (once its sessions are gone too) stops the
// requests under way; their answers are dropped.
class LibreTranslateService final : public TranslationService {
 public:
  static constexpr std::string_view urlKey = "translationServerURL";
  static constexpr std::string_view apiKeyKey = "translationServerAPIKey";
  // The most bytes of an answer read; anything larger is a failure.
  static constexpr std::size_t maxAnswerBytes = 1 << 20;

  using Timeouts = TranslationServerTimeouts;

  // `keyFile` names the API key's file; without one only the defaults are read.
  explicit LibreTranslateService(DefaultsStore& defaults, Timeouts timeouts = {},
                                 std::optional<std::filesystem::path> keyFile = std::nullopt);
  ~LibreTranslateService() override;

  LibreTranslateService(const LibreTranslateService&) = delete;
  LibreTranslateService& operator=(const LibreTranslateService&) = delete;

  std::shared_ptr<TranslationSession> makeSession(std::string source, std::string target) override;
  void availability(std::string source, std::string target, Executor& deliverTo,
                    std::function<void(TranslationAvailability)> done) override;
  void prepare(std::string source, std::string target, Executor& deliverTo,
               std::function<void(PrepareResult)> done) override;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

class TranslationServerAddress;

// The languages the server at `address` translates `source` into, by code,
// as its language list says (`GET /languages`); or why it could not say:
// `noServer`, `noAnswer`, or `other` with a sentence for the user.
std::expected<std::vector<std::string>, TranslationError> translationTargetsOffered(
    const TranslationServerAddress& address, const TranslationServerTimeouts& timeouts,
    const std::string& source, std::stop_token stop = {});

}  // namespace platform
