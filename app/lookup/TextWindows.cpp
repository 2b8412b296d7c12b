/*
 * Serves single cells, slices and paragraph bounds from one range of offsets, whether the text is
 * held whole or fetched in pieces. With a fetch function, lookups go through window(), which fills
 * a cache they all share. Without one, cells come straight from the string view, whose characters
 * must outlive this object. Text that cannot be read gives an empty optional, not a shortened
 * result.
 */
#include "app/lookup/TextWindows.h"

#include <algorithm>

#include "unicode/Text.h"

std::optional<char32_t> TextWindows::at(std::int64_t offset) {
  if (offset < 0 || offset >= size_) return std::nullopt;
  if (!fetch_) return whole_[std::size_t(offset)];
  const Window* w = window(offset / windowSize_);
  if (!w) return std::nullopt;
  const auto local = std::size_t(offset % windowSize_);
  if (local >= w->cells.size()) return std::nullopt;
  return w->cells[local];
}

std::optional<std::u16string> TextWindows::slice(std::int64_t start, std::int64_t end) {
  start = std::clamp<std::int64_t>(start, 0, size_);
  end = std::clamp<std::int64_t>(end, start, size_);
  if (!fetch_) return std::u16string(whole_.substr(std::size_t(start), std::size_t(end - start)));
  std::u16string out;
  for (std::int64_t i = start; i < end; ++i) {
    const Window* w = window(i / windowSize_);
    const auto local = std::size_t(i % windowSize_);
    if (!w || local >= w->cells.size()) return std::nullopt;
    const char32_t cell = w->cells[local];
    // A scalar cell above 0xFFFF becomes a surrogate pair: U+1F642 leaves 0xF642, giving 0xD83D
    // and 0xDE42.
    if (w->scalars && cell > 0xFFFF) {
      out += char16_t(0xD800 + ((cell - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cell - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cell);
    }
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> TextWindows::paragraphRange(std::int64_t offset,
                                                                                 std::int64_t reach) {
  // Without this the clamp below would get an upper bound of -1, under its lower bound, which
  // std::clamp forbids.
  if (size_ == 0) return std::pair<std::int64_t, std::int64_t>{0, 0};
  std::int64_t from = std::clamp<std::int64_t>(offset, 0, size_ - 1);
  const auto here = at(from);
  if (!here) return std::nullopt;
  // The LF of a CR LF belongs with its CR.
  if (from > 0 && *here == u'\n' && at(from - 1) == char32_t(u'\r')) --from;
  // In "ab\r\ncd", offset 3 has moved to 2, so the result is {0, 4}; starting on the LF would give
  // {3, 4}.
  std::int64_t start = from;
  while (start > 0 && from - start < reach) {
    const auto before = at(start - 1);
    if (!before) return std::nullopt;
    if (endsParagraph(*before)) break;
    --start;
  }
  std::int64_t end = from;
  while (end < size_ && end - from < reach) {
    const auto c = at(end);
    if (!c) return std::nullopt;
    if (endsParagraph(*c)) {
      end += *c == u'\r' && at(end + 1) == char32_t(u'\n') ? 2 : 1;
      break;
    }
    ++end;
  }
  return std::pair{start, end};
}

const TextWindows::Window* TextWindows::window(std::int64_t number) {
  if (const auto found = windows_.find(number); found != windows_.end()) {
    return found->second ? &*found->second : nullptr;
  }
  const std::int64_t start = number * windowSize_;
  const std::int64_t length = std::min(windowSize_, size_ - start);
  std::optional<Window> made;
  if (auto text = fetch_({start, length})) {
    const std::u16string units = unicode::toUtf16(*text);
    Window w;
    // A window counted in scalars also matches when it holds nothing outside the BMP; its cells
    // are the same either way.
    if (std::ssize(units) == length) {
      w.cells.assign(units.begin(), units.end());
    } else {
      // Counted in scalars: one cell per scalar.
      w.scalars = true;
      for (const char32_t scalar : unicode::scalars(std::u16string_view(units))) w.cells += scalar;
    }
    made = std::move(w);
  }
  // A failed fetch is stored too, so it is not retried. Map entries do not move, so returned
  // pointers survive later insertions.
  auto& slot = windows_[number] = std::move(made);
  return slot ? &*slot : nullptr;
}
