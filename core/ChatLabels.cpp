#include "core/ChatLabels.h"

#include <algorithm>

#include "core/HebrewText.h"
#include "unicode/Pattern.h"
#include "unicode/Text.h"

namespace ChatLabels {
namespace {

using unicode::Pattern;

// The text comes from another application and may be of any length. The
// trailing-time pattern can backtrack quadratically on a long line full of
// ", 1:11, " pieces; ordinary labels need a few matching steps per code unit,
// so this bound only ever cuts off such hostile text, in linear time.
constexpr Pattern::Options kBounded{.workPerUnit = 32};

constexpr char16_t kLeftToRightMark = 0x200E;

}  // namespace

bool isWhatsApp(std::optional<std::string_view> bundleID) {
  return bundleID && std::ranges::find(whatsAppBundleIDs, *bundleID) != whatsAppBundleIDs.end();
}

std::optional<std::string> clean(std::string_view text, std::optional<std::string_view> bundleID) {
  if (isWhatsApp(bundleID)) return cleanWhatsApp(text);
  if (bundleID == messagesBundleID) return cleanMessages(text);
  return std::string(text);
}

std::optional<std::string> cleanWhatsApp(std::string_view text) {
  const std::u16string whole = unicode::toUtf16(text);
  if (whole.empty() || whole.front() != kLeftToRightMark) return std::string(text);

  // Leading label lines without a comma, such as a forwarding note. Each one
  // is stepped over rather than cut out, so the text is never copied again.
  static const Pattern labelLine(uR"(^\x{200E}[^\n,]*\.\n)", kBounded);
  std::u16string_view rest = whole;
  while (const auto line = labelLine.firstMatch(rest)) rest.remove_prefix(line->range().end());

  static const Pattern quoteMarker(uR"(\n\x{200E}Quoted message\.\n)", kBounded);
  std::optional<std::u16string_view> quote;
  if (const auto marker = quoteMarker.firstMatch(rest)) {
    quote = rest.substr(marker->range().end());
    rest = rest.substr(0, marker->range().start);
  }
  if (rest.empty() || rest.front() != kLeftToRightMark) return std::nullopt;

  static const Pattern trailingTime(
      uR"(, (?:[^,\n]{1,30} at )?\d{1,2}[:.]\d{2}(?:\s?[AaPp][Mm])?(?:, \x{200E}[^\n]*)?$)",
      kBounded);
  const auto time = trailingTime.firstMatch(rest);
  const std::size_t comma = rest.find(u", ");
  if (!time || comma == std::u16string_view::npos) return std::nullopt;
  const std::size_t senderEnd = comma + 2;
  if (time->range().start < senderEnd) return std::nullopt;

  const std::u16string_view message =
      unicode::trimmedWhiteSpace(rest.substr(senderEnd, time->range().start - senderEnd));
  if (message.empty()) return std::nullopt;
  std::string out = unicode::toUtf8(message);
  if (quote) {
    const std::string quoted = HebrewText::normalized(unicode::toUtf8(*quote), 280);
    if (!quoted.empty()) out += "\n\nבתגובה להודעה: " + quoted;
  }
  return out;
}

std::string cleanMessages(std::string_view text) {
  static const Pattern trailingWhen(
      uR"(, (?:\d{1,2}[:.]\d{2}(?:\s?[AaPp][Mm])?|Yesterday|Today|[A-Z][a-z]+day|\d{1,2}[/.]\d{1,2}[/.]\d{2,4})$)",
      kBounded);
  static const Pattern leadingSender(uR"(^[^,\n\x{0590}-\x{05FF}]{1,40}, )", kBounded);
  std::u16string out = unicode::toUtf16(text);
  if (const auto when = trailingWhen.firstMatch(out)) {
    out.erase(when->range().start, when->range().length);
  }
  if (const auto sender = leadingSender.firstMatch(out)) {
    out.erase(sender->range().start, sender->range().length);
  }
  return unicode::toUtf8(out);
}

}  // namespace ChatLabels
