#include "platform/translation/TranslationServerAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TranslationServerAddress;

TEST(TranslationServerAddress, AcceptsHttpsAnywhereAndPlainHttpOnlyToThisComputer) {
  struct Accepted {
    const char* url;
    const char* translateEndpoint;
    const char* shown;
    bool plainHttp;
    bool loopback;
  };
  const std::vector<Accepted> accepted = {
      {"http://127.0.0.1:5000/", "http://127.0.0.1:5000/translate", "http://127.0.0.1:5000/", true, true},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000/translate", "http://127.0.0.1:5000/", true, true},
      {"http://127.8.9.10/", "http://127.8.9.10/translate", "http://127.8.9.10/", true, true},
      {"HTTP://LocalHost:5000/", "http://LocalHost:5000/translate", "http://LocalHost:5000/", true, true},
      {"http://[::1]:5000/", "http://[::1]:5000/translate", "http://[::1]:5000/", true, true},
      // Endpoints sit below the base path; a query or fragment is left out.
      {"https://translate.example.com/lt?x=1#top", "https://translate.example.com/lt/translate",
       "https://translate.example.com/lt/", false, false},
      // https to this computer: still spoken to directly.
      {"https://127.0.0.1:5443/", "https://127.0.0.1:5443/translate", "https://127.0.0.1:5443/", false, true},
      // Credentials are used for the requests but never shown.
      {"http://user:secret@127.0.0.1:5000/", "http://user:secret@127.0.0.1:5000/translate",
       "http://127.0.0.1:5000/", true, true},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.url);
    const auto address = TranslationServerAddress::parse(c.url);
    ASSERT_TRUE(address.has_value()) << address.error();
    EXPECT_EQ(address->endpoint("translate"), c.translateEndpoint);
    EXPECT_EQ(address->shown(), c.shown);
    EXPECT_EQ(address->isPlainHttp(), c.plainHttp);
    EXPECT_EQ(address->isLoopback(), c.loopback);
  }

  const std::vector<std::string> refused = {
      "http://192.168.1.10:5000/",
      "http://translate.example.com/",
      "http://127.0.0.1.example.com/",  // a name that merely starts like a loopback address
      "http://localhost.example.com/",
      "http://[::2]:5000/",
      "ftp://127.0.0.1/",
      "127.0.0.1:5000",  // no scheme
      "not an address",
      "http://user:secret@10.0.0.1/",
  };
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    const auto address = TranslationServerAddress::parse(url);
    ASSERT_FALSE(address.has_value());
    EXPECT_NE(address.error().find("https://"), std::string::npos) << address.error();
    EXPECT_EQ(address.error().find("secret"), std::string::npos) << address.error();
  }
}

TEST(TranslationServerAddress, AnyTextIsShownWithoutUserNameAndPassword) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"http://user:secret@127.0.0.1:5000/", "http://127.0.0.1:5000/"},
      {"http://user:pw@remote.example/", "http://remote.example/"},  // refused, shown all the same
      {"https://only-a-name@translate.example.com/lt/", "https://translate.example.com/lt/"},
      {"http://a@b:c@127.0.0.1/", "http://127.0.0.1/"},              // up to the last "@" of the host part
      {"user:secret@127.0.0.1:5000", "127.0.0.1:5000"},                // no scheme: not an address, still cleaned
      {"http://127.0.0.1:5000/path@here", "http://127.0.0.1:5000/path@here"},  // an "@" of the path stays
      {"http://127.0.0.1:5000/", "http://127.0.0.1:5000/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(TranslationServerAddress::withoutCredentials(c.typed), c.shown);
  }
}

}  // namespace
