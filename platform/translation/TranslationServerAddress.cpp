#include "platform/translation/TranslationServerAddress.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace platform {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(const Url& url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// Only addresses that never leave this computer. Host names other than
// "localhost" could resolve anywhere, so they do not count.
bool isLoopbackHost(std::string host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

const std::string kHowItMayLook =
    "The translation server address must start with https://, or with http:// for a server on "
    "this computer (such as ";

}  // namespace

std::expected<TranslationServerAddress, std::string> TranslationServerAddress::parse(
    std::string_view text) {
  Url url(curl_url());
  const std::string owned(text);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK)
    return std::unexpected(kHowItMayLook + std::string(defaultURL) +
                           "); the address set is not a web address.");
  const std::string scheme = part(url, CURLUPART_SCHEME).value_or("");
  const std::string host = part(url, CURLUPART_HOST).value_or("");
  const bool https = strcasecmp(scheme.c_str(), "https") == 0;
  const bool http = strcasecmp(scheme.c_str(), "http") == 0;

  // The endpoints sit below the base path; a query or fragment has no place there.
  std::string path = part(url, CURLUPART_PATH).value_or("/");
  if (!path.ends_with('/')) path += '/';
  curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0);
  curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);

  TranslationServerAddress address;
  address.base_ = part(url, CURLUPART_URL).value_or("");
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  address.shown_ = part(url, CURLUPART_URL).value_or("");
  address.plainHttp_ = http;
  address.loopback_ = isLoopbackHost(host);

  if (https || (http && address.loopback_)) return address;
  return std::unexpected(kHowItMayLook + std::string(defaultURL) + "); " + address.shown_ +
                         " is not allowed.");
}

std::string TranslationServerAddress::withoutCredentials(std::string_view text) {
  // The host part runs from after "://" (or from the start, for a text
  // without a scheme) to the first "/", "?" or "#"; credentials end at its
  // last "@". Read by hand, so that a text no parser takes is cleaned too.
  const std::size_t scheme = text.find("://");
  const std::size_t start =
      scheme != std::string_view::npos && scheme < text.find('/') ? scheme + 3 : 0;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start)) + std::string(text.substr(start + at + 1));
}

}  // namespace platform
