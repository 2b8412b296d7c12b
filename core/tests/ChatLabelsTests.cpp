#include "core/ChatLabels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr std::string_view kWhatsApp = "net.whatsapp.WhatsApp";
constexpr std::string_view kMessages = "com.apple.MobileSMS";
const std::string kMark = "\u200E";  // left-to-right mark that leads WhatsApp's labels

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ChatLabelsApplications, OnlyWhatsAppAndMessagesAreCleaned) {
  EXPECT_TRUE(ChatLabels::isWhatsApp("net.whatsapp.WhatsApp"));
  EXPECT_TRUE(ChatLabels::isWhatsApp("desktop.WhatsApp"));
  EXPECT_FALSE(ChatLabels::isWhatsApp("Desktop.WhatsApp"));
  EXPECT_FALSE(ChatLabels::isWhatsApp("net.whatsapp.WhatsApp.helper"));
  EXPECT_FALSE(ChatLabels::isWhatsApp(std::nullopt));

  const std::string framed = kMark + "Dana, שלום, 10:30";
  EXPECT_EQ(ChatLabels::clean(framed, std::nullopt), framed);
  EXPECT_EQ(ChatLabels::clean(framed, "org.telegram.desktop"), framed);
  EXPECT_EQ(ChatLabels::clean(framed, "desktop.WhatsApp"), "שלום");
  EXPECT_EQ(ChatLabels::clean("Dana, שלום, Today", kMessages), "שלום");
}

TEST(ChatLabelsWhatsApp, FindsTheMessageBetweenSenderAndTime) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"no leading mark: unchanged", "Dana, שלום, 10:30", "Dana, שלום, 10:30"},
      {"plain", kMark + "Dana, שלום מה נשמע?, 10:30", "שלום מה נשמע?"},
      {"commas inside the message", kMark + "Dana, כן, בטח, 9.05", "כן, בטח"},
      {"12-hour time", kMark + "Dana, שלום, 9:05\u00A0PM", "שלום"},
      {"day and at", kMark + "Dana, שלום, Monday at 10:30 AM", "שלום"},
      {"delivery state", kMark + "Dana, שלום, 10:30, " + kMark + "Read", "שלום"},
      {"message trimmed", kMark + "Dana,  \n שלום \t, 10:30", "שלום"},
      {"label lines dropped", kMark + "Forwarded.\n" + kMark + "Pinned.\n" + kMark + "Dana, שלום, 10:30",
       "שלום"},
      {"quoted message",
       kMark + "Dana, תודה, 10:31\n" + kMark + "Quoted message.\n" + kMark + "Yossi,  הנה   הקובץ",
       "תודה\n\nבתגובה להודעה: Yossi, הנה הקובץ"},
      {"empty quote adds nothing", kMark + "Dana, תודה, 10:31\n" + kMark + "Quoted message.\n \n",
       "תודה"},
      {"no trailing time", kMark + "Dana, שלום", std::nullopt},
      {"time right after the sender", kMark + "Dana, 10:30", std::nullopt},
      {"empty message", kMark + "Dana, , 10:30", std::nullopt},
      {"only label lines", kMark + "Forwarded.\n", std::nullopt},
      {"quote leaves no mark in front", kMark + "Quoted message.\n" + kMark + "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatLabels::cleanWhatsApp(c.text), c.message);
    EXPECT_EQ(ChatLabels::clean(c.text, kWhatsApp), c.message);
  }
}

TEST(ChatLabelsWhatsApp, LongOrdinaryMessagesAreStillCleaned) {
  const std::string body = repeated("שלום, 1, 2.5, עוד מילה ", 4000);  // 100 000 characters
  const auto cleaned = ChatLabels::cleanWhatsApp(kMark + "Dana, " + body + "x, 10:30");
  ASSERT_TRUE(cleaned.has_value());
  EXPECT_TRUE(*cleaned == body + "x");  // compared whole, so a failure prints no 100 kB
}

TEST(ChatLabelsWhatsApp, AHostileLineCannotStallTheSearch) {
  // Every ", 1:11, " starts a match attempt that runs to the line's end and
  // fails there: unbounded, the work grows with the square of the length.
  // The search gives up within a work bound and finds no framing.
  const std::string hostile =
      kMark + "Dana, " + repeated(", 1:11, " + kMark + "x", 20000) + "\nשלום, 10:30";
  EXPECT_FALSE(ChatLabels::cleanWhatsApp(hostile).has_value());
}

TEST(ChatLabelsMessages, RemovesTrailingWhenAndLeadingSender) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Sender, שלום לך, Yesterday", "שלום לך"},
      {"Dana, שלום, 10:30 PM", "שלום"},
      {"Dana, שלום, 9.05", "שלום"},
      {"Dana, שלום, Tuesday", "שלום"},
      {"Dana, שלום, 3/12/2024", "שלום"},
      {"Dana, שלום, 3.12.24", "שלום"},
      {"שלום, Today", "שלום"},
      {"דנה, שלום", "דנה, שלום"},          // a sender with Hebrew is kept
      {repeated("a", 41) + ", שלום", repeated("a", 41) + ", שלום"},  // over 40 characters
      {repeated("a", 40) + ", שלום", "שלום"},
      {"Dana, שלום, today", "שלום, today"},  // only the sender goes
      {"שלום לכולם", "שלום לכולם"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ChatLabels::cleanMessages(c.text), c.expected);
    EXPECT_EQ(ChatLabels::clean(c.text, kMessages), c.expected);
  }
}

}  // namespace
