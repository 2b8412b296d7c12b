/*
 * Checks which addresses may be handed to the desktop. Each one in the table goes through both the
 * plain check and a simulated opener that records what it passes on, and the two must agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimLinkOpener.h"

namespace {

struct AddressCase {
  const char* address;
  bool openable;
};

// What may reach the desktop's handlers: a web page over https with a host,
// or a message to a recipient; nothing that opens or runs something local.
const AddressCase kAddresses[] = {
    {"https://example.org", true},
    {"https://example.org/about?x=1#top", true},
    {"HTTPS://Example.org/", true},
    {"mailto:help@example.org", true},
    {"mailto:help@example.org?subject=Hovra%201.4%20(27)", true},
    {"MailTo:help@example.org", true},
    {"", false},
    {"https://", false},
    {"https:///etc/passwd", false},
    {"https://?q", false},
    {"mailto:", false},
    {"mailto:?subject=hi", false},
    {"http://example.org", false},
    {"file:///etc/passwd", false},
    {"/usr/bin/xterm", false},
    {"javascript:alert(1)", false},
    {"ftp://example.org/x", false},
    {"example.org", false},
    {"https://example.org/a b", false},
    {"https://example.org/\nrm", false},
    {"mailto:a@example.org\r\nBcc:b@example.org", false},
    {"https://example.org/\x7f", false},
};

TEST(LinkOpener, PassesOnOnlyWebPagesAndMessages) {
  for (const AddressCase& c : kAddresses) {
    SCOPED_TRACE(c.address);
    // A new opener for each address, so its record holds that address or nothing.
    platform::sim::SimLinkOpener opener;
    EXPECT_EQ(platform::LinkOpener::isOpenable(c.address), c.openable);
    EXPECT_EQ(opener.open(c.address), c.openable);
    // A refused address must leave the record empty; returning false after passing it on would not
    // do.
    const std::vector<std::string> expected =
        c.openable ? std::vector<std::string>{c.address} : std::vector<std::string>{};
    EXPECT_EQ(opener.opened(), expected);
  }
}

}  // namespace
