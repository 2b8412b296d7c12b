#include "unicode/Characters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "unicode/Text.h"

namespace unicode {
namespace {

// A break iterator is costly to make and may not be shared between threads
// while it runs, so each thread keeps its own.
icu::BreakIterator& characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) {
      detail::stop(std::string("no character break iterator: ") + u_errorName(status));
    }
    return made;
  }();
  return *iterator;
}

}  // namespace

Characters::Characters(std::u16string text) : text_(std::move(text)) {
  if (text_.size() > static_cast<std::size_t>(INT32_MAX)) detail::stop("text too long to split");
  UErrorCode status = U_ZERO_ERROR;
  UText view = UTEXT_INITIALIZER;
  utext_openUChars(&view, text_.data(), static_cast<int64_t>(text_.size()), &status);
  icu::BreakIterator& breaks = characterBreaks();
  breaks.setText(&view, status);
  if (U_FAILURE(status)) {
    detail::stop(std::string("cannot split text into characters: ") + u_errorName(status));
  }
  for (int32_t b = breaks.first(); b != icu::BreakIterator::DONE; b = breaks.next()) {
    starts_.push_back(static_cast<std::size_t>(b));
  }
  // Leave the iterator on an empty text so it keeps no pointer into ours.
  utext_openUChars(&view, nullptr, 0, &status);
  breaks.setText(&view, status);
  utext_close(&view);
  if (starts_.empty()) starts_.push_back(0);
}

Characters Characters::fromUtf8(std::string_view utf8) { return Characters(toUtf16(utf8)); }

std::u16string_view Characters::operator[](std::size_t index) const {
  if (index >= size()) detail::stop("character index past the end of the text");
  return std::u16string_view(text_).substr(starts_[index], starts_[index + 1] - starts_[index]);
}

std::u16string_view Characters::slice(std::size_t from, std::size_t to) const {
  if (from > to || to > size()) detail::stop("character range outside the text");
  return std::u16string_view(text_).substr(offset(from), offset(to) - offset(from));
}

std::size_t Characters::offset(std::size_t index) const {
  if (index > size()) detail::stop("character index past the end of the text");
  return starts_.empty() ? 0 : starts_[index];
}

std::size_t Characters::indexAt(std::size_t offset) const {
  if (offset >= text_.size()) return size();
  // The last start at or before the offset.
  auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

bool Characters::isBoundary(std::size_t offset) const {
  if (offset == text_.size()) return true;
  return std::binary_search(starts_.begin(), starts_.end(), offset);
}

std::size_t Characters::countBefore(std::size_t offset) const {
  if (offset >= text_.size()) return size();
  if (isBoundary(offset)) return indexAt(offset);
  // A cut through a character (even through a surrogate pair) is rare: split
  // the prefix on its own rather than reason about how it would split.
  return Characters(text_.substr(0, offset)).size();
}

std::optional<std::size_t> Characters::spells(std::size_t index, std::u16string_view word) const {
  if (index > size()) return std::nullopt;
  const std::size_t start = offset(index);
  if (std::u16string_view(text_).substr(start, word.size()) != word) return std::nullopt;
  const std::size_t end = start + word.size();
  if (!isBoundary(end)) return std::nullopt;
  return indexAt(end);
}

std::optional<std::size_t> Characters::find(std::u16string_view word, std::size_t from,
                                            std::size_t to) const {
  to = std::min(to, size());
  if (from >= to) return std::nullopt;
  // Only the code units of the range are searched, so the word ends inside it.
  const std::u16string_view range = std::u16string_view(text_).substr(0, offset(to));
  std::size_t at = offset(from);
  while ((at = range.find(word, at)) != std::u16string_view::npos) {
    if (isBoundary(at) && isBoundary(at + word.size())) return indexAt(at);
    ++at;
  }
  return std::nullopt;
}

}  // namespace unicode
