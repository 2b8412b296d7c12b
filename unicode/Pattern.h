#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ICU regular expressions over UTF-16 text.
//
// Patterns are written in ICU syntax and run over UTF-16, so every range is
// in UTF-16 code units. A fixed pattern is made once per process, as a
// function-local static:
//
//     static const unicode::Pattern trailingTime(uR"(, \d{1,2}:\d{2}$)");
//
// and is then only read; any number of threads may search with it at once.
// A pattern that does not compile is a programming error (no input can cause
// it: patterns hold only fixed text, numbers and escaped table entries), so
// the constructor stops the process with the pattern and ICU's reason.
namespace unicode {

// A stretch of UTF-16 code units.
struct Range {
  std::size_t start = 0;
  std::size_t length = 0;

  std::size_t end() const { return start + length; }
  friend bool operator==(const Range&, const Range&) = default;
};

// The code units of `range` in `text` (the range must lie inside it).
std::u16string_view slice(std::u16string_view text, Range range);

// One match: groups[0] is the whole match, groups[n] capture group n, absent
// when that group took no part in the match.
struct Match {
  std::vector<std::optional<Range>> groups;

  Range range() const { return *groups.front(); }
  // Capture group n, or nothing when it did not take part (or does not exist).
  std::optional<Range> group(std::size_t n) const {
    return n < groups.size() ? groups[n] : std::nullopt;
  }
  friend bool operator==(const Match&, const Match&) = default;
};

class Pattern {
 public:
  struct Options {
    bool caseInsensitive = false;
    // When above 0, one search (a firstMatch, or a whole allMatches or
    // replacingAll) may take at most this many matching steps per code unit
    // of the text, plus a small fixed allowance; past that it ends as if
    // nothing more matched. This keeps a pattern that can backtrack
    // quadratically linear on hostile text. 0 means no limit.
    unsigned workPerUnit = 0;
  };

  explicit Pattern(std::u16string_view source);
  Pattern(std::u16string_view source, Options options);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;

  // The first match that starts at or after `from`. Look-behind and "\b" see
  // the whole text, also before `from`; "^" and "$" stand for the start and
  // end of `text` (pass a narrower view to search a part as if it were all).
  std::optional<Match> firstMatch(std::u16string_view text, std::size_t from = 0) const;
  // Every match, left to right, none overlapping.
  std::vector<Match> allMatches(std::u16string_view text) const;
  bool isFound(std::u16string_view text) const { return firstMatch(text).has_value(); }

  // The text with every match replaced by `replacement`, an ICU template in
  // which "$1" stands for group 1 and "\" quotes the next character.
  std::u16string replacingAll(std::u16string_view text, std::u16string_view replacement) const;

  // Pattern text that matches `literal` and nothing else.
  static std::u16string escaped(std::u16string_view literal);
  // A replacement template that inserts `literal` as it stands.
  static std::u16string escapedReplacement(std::u16string_view literal);

  const std::u16string& source() const { return source_; }

 private:
  struct Compiled;

  std::u16string source_;
  Options options_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace unicode
