#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform {

// Where the translation server listens, checked before anything is sent
// there: https anywhere, plain http only to this computer (a loopback
// address or "localhost"), since the text the user points at and the API key
// must not cross a network in the clear.
class TranslationServerAddress {
 public:
  // The server's usual address on this computer.
  static constexpr std::string_view defaultURL = "http://127.0.0.1:5000/";

  // The checked address, or a sentence for the user saying why it is refused.
  static std::expected<TranslationServerAddress, std::string> parse(std::string_view url);

  // The address of one of the server's endpoints ("languages", "translate"),
  // below the base address's path.
  std::string endpoint(std::string_view name) const { return base_ + std::string(name); }

  // The base address as the user may see it: without a user name or password.
  const std::string& shown() const { return shown_; }

  // Whether requests go out as plain http (to this computer).
  bool isPlainHttp() const { return plainHttp_; }

  // Whether the server is on this computer (a loopback address or
  // "localhost"): requests go straight there, never through a proxy.
  bool isLoopback() const { return loopback_; }

  // Any address as typed (allowed, refused or not an address at all) as the
  // user may see it and a log may keep it: without the user name and
  // password before an "@" of its host part.
  static std::string withoutCredentials(std::string_view text);

 private:
  std::string base_;   // ends with "/", no query or fragment
  std::string shown_;  // base_ without credentials
  bool plainHttp_ = false;
  bool loopback_ = false;
};

}  // namespace platform
