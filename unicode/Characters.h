#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text seen as user-perceived characters (extended grapheme clusters, CR LF
// being one), with the way back to UTF-16 offsets.
//
// Index i names the i-th character; offset(i) is where it starts in UTF-16
// code units and offset(size()) is the length of the text. Reading a
// character past the end is a programming error and stops the process, so a
// rule that forgets a bounds check cannot read outside the text.
namespace unicode {

class Characters {
 public:
  Characters() = default;
  explicit Characters(std::u16string text);
  static Characters fromUtf8(std::string_view utf8);

  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }

  // The character at `index` (index < size()).
  std::u16string_view operator[](std::size_t index) const;
  // Characters [from, to) as one piece of text (from <= to <= size()).
  std::u16string_view slice(std::size_t from, std::size_t to) const;
  const std::u16string& text() const { return text_; }

  // UTF-16 offset of the start of character `index` (index <= size()).
  std::size_t offset(std::size_t index) const;
  // The index of the character that holds UTF-16 offset `offset`; size() for
  // an offset at or past the end.
  std::size_t indexAt(std::size_t offset) const;
  // Whether a character starts exactly at this UTF-16 offset (or it is the end).
  bool isBoundary(std::size_t offset) const;
  // How many characters the text's first `offset` code units hold, counting a
  // character that the offset cuts through as one (so the count is that of
  // the prefix taken as a text of its own). size() for an offset at or past
  // the end.
  std::size_t countBefore(std::size_t offset) const;

  // Whether the characters from `index` on spell `word` exactly: the same
  // code units, ending on a character boundary (so "יום" is not found at the
  // start of "יוםָ"). Gives the index just after the word, or nothing.
  std::optional<std::size_t> spells(std::size_t index, std::u16string_view word) const;
  // The first index in [from, to) at which the characters spell `word`
  // (as spells() does), or nothing.
  std::optional<std::size_t> find(std::u16string_view word, std::size_t from,
                                  std::size_t to) const;

 private:
  std::u16string text_;
  std::vector<std::size_t> starts_;  // size() + 1 offsets, the last one the length
};

}  // namespace unicode
