#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Accessibility.h"

// An element's text as the reader sees it: held whole when it was read
// whole, or asked for in windows of `windowSize` units around the offsets
// the reader looks at, each window asked for once and kept for the read.
// This is the reader's one cache of a long text.
//
// Offsets are in the units the element counts: UTF-16 units, or, in a
// window the application answers in scalars, scalars. Each cell is one unit:
// a UTF-16 unit (surrogates included) or a whole scalar.
class TextWindows {
 public:
  using Fetch = std::function<std::optional<std::string>(platform::TextRange)>;

  explicit TextWindows(std::u16string_view whole) : size_(std::ssize(whole)), whole_(whole) {}
  TextWindows(Fetch fetch, std::int64_t size, std::int64_t windowSize)
      : size_(size), windowSize_(windowSize), fetch_(std::move(fetch)) {}

  std::int64_t size() const { return size_; }
  bool isWhole() const { return !fetch_; }

  // Set when the lines of the view are known and no line is surely under
  // the point: the text is then not to be taken whole either.
  bool noLineSure = false;

  // The cell at an offset; none when it cannot be read.
  std::optional<char32_t> at(std::int64_t offset);

  // The text of [start, end) as UTF-16; none when part of it cannot be read.
  std::optional<std::u16string> slice(std::int64_t start, std::int64_t end);

  // The paragraph around an offset with its terminator, as the whole
  // text's paragraph range gives it; followed at most `reach` units either
  // way. None when the text cannot be read there.
  std::optional<std::pair<std::int64_t, std::int64_t>> paragraphRange(std::int64_t offset, std::int64_t reach);

  static bool endsParagraph(char32_t c) { return c == u'\n' || c == u'\r' || c == u'\u2029'; }

 private:
  struct Window {
    bool scalars = false;
    std::u32string cells;
  };

  // The window of that number, read on first use; null when it cannot be.
  const Window* window(std::int64_t number);

  std::int64_t size_;
  std::int64_t windowSize_ = 1;
  std::u16string_view whole_;
  Fetch fetch_;
  std::map<std::int64_t, std::optional<Window>> windows_;
};
