#include "app/lookup/ApplicationIdentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ChatLabels.h"

namespace {

using platform::ApplicationIdentity;

ApplicationIdentity known(std::string executable, std::optional<std::string> desktopEntry = std::nullopt,
                          bool electron = false) {
  ApplicationIdentity identity;
  identity.executable = std::move(executable);
  identity.desktopEntry = std::move(desktopEntry);
  identity.electron = electron;
  return identity;
}

struct Case {
  ApplicationIdentity identity;
  ApplicationKind kind;
};

TEST(ApplicationIdentity, KnowsChromiumBrowsersAndElectronApplicationsByTheirLinuxNames) {
  const std::vector<Case> cases = {
      // The browsers' executables as their packages install them.
      {known("chromium"), ApplicationKind::chromiumBrowser},
      {known("chrome", "google-chrome"), ApplicationKind::chromiumBrowser},
      {known("chrome", "com.google.Chrome"), ApplicationKind::chromiumBrowser},
      {known("brave"), ApplicationKind::chromiumBrowser},
      {known("vivaldi-bin", "vivaldi-stable"), ApplicationKind::chromiumBrowser},
      {known("msedge"), ApplicationKind::chromiumBrowser},
      {known("opera"), ApplicationKind::chromiumBrowser},
      // An executable of another name, started from a browser's entry.
      {known("chromium-wrapped", "org.chromium.Chromium"), ApplicationKind::chromiumBrowser},
      {known("launcher", "brave-browser"), ApplicationKind::chromiumBrowser},
      // A browser that ships as an Electron-like layout is still a browser.
      {known("chromium", std::nullopt, true), ApplicationKind::chromiumBrowser},
      // Electron applications, known by their layout, whatever their names.
      {known("code", "code", true), ApplicationKind::electron},
      {known("electron", std::nullopt, true), ApplicationKind::electron},
      // Everything else, names that only resemble a browser's included.
      {known("firefox-esr", "firefox-esr"), ApplicationKind::other},
      {known("mousepad", "org.xfce.mousepad"), ApplicationKind::other},
      {known("chromium-screenshot"), ApplicationKind::other},
      {known("Chromium"), ApplicationKind::other},  // file names are case-sensitive
      {known("chromium-browser"), ApplicationKind::chromiumBrowser},
      {known("", std::nullopt), ApplicationKind::other},
      // The other system's bundle identifiers are no Linux application's names.
      {known("com.google.Chrome"), ApplicationKind::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caseName(applicationKind(c.identity)), caseName(c.kind))
        << c.identity.executable << " / " << c.identity.desktopEntry.value_or("-") << " / " << c.identity.electron;
  }
}

// No chat client on Linux was seen to frame its messages as the chat rules
// expect, so the names a Linux chat client goes by turn no cleaning on: its
// text comes back as it is.
TEST(ApplicationIdentity, LinuxChatClientsTextIsNotCleaned) {
  const std::string framed = "\u200EDana, שלום לכולם, 10:42";
  const std::vector<ApplicationIdentity> clients = {
      known("whatsapp-for-linux", "com.github.eneshecan.WhatsAppForLinux"),
      known("zapzap", "com.rtosta.zapzap"),
      known("whatsdesk", "whatsdesk", true),
      known("chromium", "chromium"),  // WhatsApp's web page in a browser
  };
  for (const ApplicationIdentity& client : clients) {
    EXPECT_FALSE(ChatLabels::isWhatsApp(client.executable)) << client.executable;
    EXPECT_EQ(ChatLabels::clean(framed, client.executable), framed) << client.executable;
    ASSERT_TRUE(client.desktopEntry);
    EXPECT_EQ(ChatLabels::clean(framed, *client.desktopEntry), framed) << *client.desktopEntry;
  }
  // The rules themselves still run for the identifiers they are keyed on.
  EXPECT_EQ(ChatLabels::clean(framed, ChatLabels::whatsAppBundleIDs.front()), "שלום לכולם");
}

}  // namespace
