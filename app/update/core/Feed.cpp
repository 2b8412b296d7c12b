#include "app/update/core/Feed.h"

#include "app/update/core/URLs.h"
#include "platform/HttpClient.h"
#include "platform/RegularFile.h"

namespace {

std::expected<std::string, UpdateFailure> readFeedFile(std::string_view feedURL) {
  const auto path = filePathFromURL(feedURL);
  if (!path) return std::unexpected(UpdateFailure::passedOn("the feed's file URL names no local file"));
  // Only a regular file: a FIFO named as the feed would hold the check for
  // ever, a link to a device would feed it without end.
  auto content = platform::readRegularFile(*path, kFeedByteLimit);
  if (content) return std::move(*content);
  if (content.error().kind == platform::FileReadError::Kind::tooLarge)
    return std::unexpected(UpdateFailure(UpdateError::feed, "the feed is larger than 1 MiB"));
  return std::unexpected(UpdateFailure::passedOn("the feed file could not be read: " + content.error().message));
}

std::expected<std::string, UpdateFailure> downloadFeed(const std::string& feedURL,
                                                       const FeedSettings& settings,
                                                       std::stop_token stop) {
  auto body = platform::httpGet({.url = feedURL,
                                 .maxBytes = kFeedByteLimit,
                                 .idleTimeout = settings.idleTimeout,
                                 .schemes = {.plainAddress = settings.allowPlainHTTP,
                                             .plainRedirects = false}},
                                stop);
  if (body) return std::move(*body);
  const platform::HttpError& error = body.error();
  if (error.kind == platform::HttpError::Kind::status)
    return std::unexpected(UpdateFailure(UpdateError::feed, error.description()));
  if (error.kind == platform::HttpError::Kind::tooLarge)
    return std::unexpected(UpdateFailure(UpdateError::feed, "the feed is larger than 1 MiB"));
  return std::unexpected(UpdateFailure::passedOn(error.description()));
}

}  // namespace

std::optional<std::string> feedAddress(std::string_view host) {
  if (host.empty()) return std::nullopt;
  return "https://" + std::string(host) + "/get/hovra/update.json";
}

std::expected<void, UpdateFailure> checkDownloadAddress(std::string_view feedURL,
                                                        std::string_view downloadURL,
                                                        const FeedSettings& settings) {
  const auto scheme = urlScheme(downloadURL);
  if (scheme == "https") return {};
  if (settings.allowPlainHTTP && scheme == "http") return {};
  if (isFileURL(feedURL) && isFileURL(downloadURL)) return {};
  return std::unexpected(UpdateFailure(
      UpdateError::feed, "the release's download address is not one the feed may name"));
}

std::expected<Release, UpdateFailure> fetchReleaseFrom(const std::string& feedURL,
                                                       const FeedSettings& settings,
                                                       std::stop_token stop) {
  auto body = isFileURL(feedURL) ? readFeedFile(feedURL) : downloadFeed(feedURL, settings, stop);
  if (!body) return std::unexpected(std::move(body.error()));
  auto release = decodeRelease(*body);
  if (!release) return release;
  if (auto allowed = checkDownloadAddress(feedURL, release->url, settings); !allowed)
    return std::unexpected(std::move(allowed.error()));
  return release;
}
