#include "unicode/Pattern.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "unicode/Text.h"

namespace unicode {
namespace {

// ICU counts a time limit in ticks of this many matching steps.
constexpr std::uint64_t kStepsPerTick = 10000;
// Work allowed on top of the per-unit share, so short texts are never cut.
constexpr std::uint64_t kAllowanceUnits = 1000;

std::u16string fromIcu(const icu::UnicodeString& text) {
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace

struct Pattern::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// One matcher over one text, without copying the text.
class Search {
 public:
  Search(const icu::RegexPattern& pattern, std::u16string_view text, unsigned workPerUnit) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUChars(&view_, text.data(), static_cast<int64_t>(text.size()), &status);
    matcher_.reset(pattern.matcher(status));
    if (U_SUCCESS(status)) matcher_->reset(&view_);
    if (U_SUCCESS(status) && workPerUnit > 0) {
      const std::uint64_t steps =
          static_cast<std::uint64_t>(workPerUnit) * (text.size() + kAllowanceUnits);
      const std::uint64_t ticks = (steps + kStepsPerTick - 1) / kStepsPerTick;
      matcher_->setTimeLimit(static_cast<int32_t>(std::min<std::uint64_t>(ticks, INT32_MAX)),
                             status);
    }
    if (U_FAILURE(status) || !matcher_) {
      detail::stop(std::string("cannot start a pattern search: ") + u_errorName(status));
    }
  }
  ~Search() {
    matcher_.reset();
    utext_close(&view_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  icu::RegexMatcher& matcher() { return *matcher_; }

  // The current match. Offsets of a UTF-16 text are its code-unit offsets.
  Match match() {
    UErrorCode status = U_ZERO_ERROR;
    Match m;
    const int32_t count = matcher_->groupCount();
    for (int32_t g = 0; g <= count; ++g) {
      const int64_t start = matcher_->start64(g, status);
      const int64_t end = matcher_->end64(g, status);
      if (U_FAILURE(status) || start < 0) {
        m.groups.emplace_back(std::nullopt);
      } else {
        m.groups.emplace_back(
            Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
      }
      status = U_ZERO_ERROR;
    }
    return m;
  }

 private:
  UText view_ = UTEXT_INITIALIZER;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

std::u16string_view slice(std::u16string_view text, Range range) {
  if (range.start > text.size() || range.length > text.size() - range.start) {
    detail::stop("range outside the text");
  }
  return text.substr(range.start, range.length);
}

Pattern::Pattern(std::u16string_view source) : Pattern(source, Options{}) {}

Pattern::Pattern(std::u16string_view source, Options options)
    : source_(source), options_(options), compiled_(std::make_unique<Compiled>()) {
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text(source_.data(), static_cast<int32_t>(source_.size()));
  const uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
  compiled_->pattern.reset(icu::RegexPattern::compile(text, flags, where, status));
  if (U_FAILURE(status) || !compiled_->pattern) {
    detail::stop("pattern does not compile: " + toUtf8(source_) + " (" + u_errorName(status) +
                 " at offset " + std::to_string(where.offset) + ")");
  }
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

std::optional<Match> Pattern::firstMatch(std::u16string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  Search search(*compiled_->pattern, text, options_.workPerUnit);
  UErrorCode status = U_ZERO_ERROR;
  // A search that runs out of work (or of backtracking room) found nothing.
  if (!search.matcher().find(static_cast<int64_t>(from), status) || U_FAILURE(status)) {
    return std::nullopt;
  }
  return search.match();
}

std::vector<Match> Pattern::allMatches(std::u16string_view text) const {
  Search search(*compiled_->pattern, text, options_.workPerUnit);
  std::vector<Match> matches;
  UErrorCode status = U_ZERO_ERROR;
  while (search.matcher().find(status) && U_SUCCESS(status)) {
    matches.push_back(search.match());
  }
  return matches;
}

std::u16string Pattern::replacingAll(std::u16string_view text,
                                     std::u16string_view replacement) const {
  Search search(*compiled_->pattern, text, options_.workPerUnit);
  const icu::UnicodeString pieces(replacement.data(), static_cast<int32_t>(replacement.size()));
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  while (search.matcher().find(status) && U_SUCCESS(status)) {
    search.matcher().appendReplacement(out, pieces, status);
    if (U_FAILURE(status)) {
      detail::stop("bad replacement template for " + toUtf8(source_) + ": " +
                   u_errorName(status));
    }
  }
  search.matcher().appendTail(out);
  return fromIcu(out);
}

std::u16string Pattern::escaped(std::u16string_view literal) {
  std::u16string out;
  for (char32_t c : scalars(literal)) {
    const bool plain = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                       (c >= u'A' && c <= u'Z');
    if (plain) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(c));
      for (const char* p = hex; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    }
  }
  return out;
}

std::u16string Pattern::escapedReplacement(std::u16string_view literal) {
  std::u16string out;
  for (char16_t c : literal) {
    if (c == u'$' || c == u'\\') out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace unicode
