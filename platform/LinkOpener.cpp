#include "platform/LinkOpener.h"

namespace platform {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A space, a control character or DEL: never part of an address that was
// written correctly, and a way to smuggle a second argument or header in.
bool hasForbiddenCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

bool LinkOpener::isOpenable(std::string_view address) {
  if (address.empty() || hasForbiddenCharacter(address)) return false;
  if (startsWithNoCase(address, "https://")) {
    // A host must follow: "https://" alone or "https:///path" names none.
    const std::string_view rest = address.substr(8);
    return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
  }
  if (startsWithNoCase(address, "mailto:")) {
    // A recipient must follow, before any query.
    const std::string_view rest = address.substr(7);
    return !rest.empty() && rest.front() != '?';
  }
  return false;
}

bool LinkOpener::open(std::string_view address) {
  if (!isOpenable(address)) return false;
  return openChecked(std::string(address));
}

}  // namespace platform
