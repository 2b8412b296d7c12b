#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Strips the framing that chat applications put around a message in their
// accessibility text: the sender, the time, the delivery state, a quoted
// message. Texts are UTF-8; every function is pure and may run on any thread.
namespace ChatLabels {

inline constexpr std::array<std::string_view, 2> whatsAppBundleIDs{"net.whatsapp.WhatsApp",
                                                                   "desktop.WhatsApp"};
inline constexpr std::string_view messagesBundleID = "com.apple.MobileSMS";

// Whether the bundle identifier is one of WhatsApp's; false when absent.
bool isWhatsApp(std::optional<std::string_view> bundleID);

// The message inside a text read from the application `bundleID`: WhatsApp's
// and Messages' framing removed, any other application's text (or an absent
// identifier) given back as it is. Nothing when the text is WhatsApp's own
// framing with no message in it; the caller then treats it as no text.
std::optional<std::string> clean(std::string_view text, std::optional<std::string_view> bundleID);

// WhatsApp's labels: "\u200E"-led label lines, the sender before the first
// ", ", the time (and delivery state) at the end, and a quoted message, which
// comes back after the message as "בתגובה להודעה: " and the quote.
std::optional<std::string> cleanWhatsApp(std::string_view text);

// Messages' labels: a trailing time, day or date, then a leading sender of
// up to 40 characters without Hebrew. Never nothing.
std::string cleanMessages(std::string_view text);

}  // namespace ChatLabels
