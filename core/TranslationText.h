#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a translation server answers is outside input: it may be far longer
// than anything the plate can show, and it may hold direction controls that
// reorder what the reader sees. These rules bound and clean an answer before
// anything else works on it. Texts are UTF-8; lengths count user-perceived
// characters (extended grapheme clusters).
namespace TranslationText {

// The most characters a translation may keep: two and a half times the
// source's characters and a little more, never more than kMostCharacters,
// which a plate at the largest text size still shows on a small screen.
inline constexpr std::size_t kMostCharacters = 1200;
std::size_t limitFor(std::size_t sourceCharacters);

// The text without the embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069).
std::string withoutDirectionControls(std::string_view text);

// The text when it has at most `limit` characters; otherwise cut after the
// last space or line break within the first `limit` characters (when one lies
// in their second half, else at `limit`), without the spaces before the cut.
struct Cut {
  std::string text;
  bool cut = false;
};
Cut cutAtWord(std::string_view text, std::size_t limit);

// A text that was cut, marked so: spaces and sentence marks at its end
// dropped, "…" after it.
std::string marked(std::string_view text);

// cutAtWord, marked when it cut.
std::string bounded(std::string_view text, std::size_t limit);

// An answer made ready for the translator's own passes: direction controls
// removed, then cut by the source's length (the mark goes on after the
// passes, which set the end's punctuation as the source has it).
Cut cleanedAnswer(std::string_view answer, std::string_view source);

}  // namespace TranslationText
