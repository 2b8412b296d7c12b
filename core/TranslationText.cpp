#include "core/TranslationText.h"

#include <algorithm>

#include "unicode/Characters.h"
#include "unicode/Text.h"

namespace TranslationText {
namespace {

// A character is at most a few dozen bytes in any text a person reads; a
// text longer than this many bytes per character surely holds more than
// `limit` characters, and the rest need not be looked at.
constexpr std::size_t kBytesPerCharacterAtMost = 64;

// The longest prefix of at most `bytes` bytes that ends on a scalar boundary.
std::string_view prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::size_t limitFor(std::size_t sourceCharacters) {
  return std::min(kMostCharacters, 80 + sourceCharacters * 5 / 2);
}

std::string withoutDirectionControls(std::string_view text) {
  // U+202A..U+202E are E2 80 AA..AE and U+2066..U+2069 are E2 81 A6..A9.
  if (text.find("\xE2\x80") == std::string_view::npos && text.find("\xE2\x81") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      const auto third = static_cast<unsigned char>(text[i + 2]);
      const char32_t scalar = 0x2000 | ((second & 0x3F) << 6) | (third & 0x3F);
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 && unicode::isDirectionControl(scalar)) {
        i += 3;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

Cut cutAtWord(std::string_view text, std::size_t limit) {
  // Cheap first: only a prefix can ever be kept.
  const std::string_view head = prefix(text, (limit + 1) * kBytesPerCharacterAtMost);
  const unicode::Characters characters = unicode::Characters::fromUtf8(head);
  if (head.size() == text.size() && characters.size() <= limit) return {std::string(text), false};
  const auto isBreak = [&](std::size_t i) {
    return unicode::isWhitespace(characters[i]) || unicode::isLineBreak(characters[i]);
  };
  std::size_t end = std::min(limit, characters.size());
  // A word that ends right at the limit is kept whole; else the cut goes back
  // to the last break in the second half.
  if (end == characters.size() || !isBreak(end)) {
    for (std::size_t i = end; i > limit / 2; --i) {
      if (isBreak(i - 1)) {
        end = i - 1;
        break;
      }
    }
  }
  std::u16string_view kept = characters.slice(0, end);
  while (!kept.empty() && (kept.back() == u' ' || kept.back() == u'\n' || kept.back() == u'\t')) kept.remove_suffix(1);
  return {unicode::toUtf8(kept), true};
}

std::string marked(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\n.,;:").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return std::string(text) + "…";
}

std::string bounded(std::string_view text, std::size_t limit) {
  Cut cut = cutAtWord(text, limit);
  return cut.cut ? marked(cut.text) : std::move(cut.text);
}

Cut cleanedAnswer(std::string_view answer, std::string_view source) {
  const std::size_t sourceCharacters = unicode::Characters::fromUtf8(source).size();
  return cutAtWord(withoutDirectionControls(answer), limitFor(sourceCharacters));
}

}  // namespace TranslationText
