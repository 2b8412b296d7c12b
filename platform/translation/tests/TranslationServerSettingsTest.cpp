#include "platform/translation/TranslationServerSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim/ManualExecutor.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/TestFolder.h"
#include "platform/translation/LibreTranslateService.h"
#include "platform/translation/TranslationServerKey.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using Step = LoopbackHttpServer::Step;

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat status {};
  EXPECT_EQ(::stat(file.c_str(), &status), 0);
  return status.st_mode & 0777;
}

TEST(TranslationServerSettings, AnAddressIsStoredOnlyWhenItMayBeUsed) {
  MemoryDefaultsStore defaults;
  TranslationServerSettings settings(defaults);
  EXPECT_EQ(settings.addressInUse(), "http://127.0.0.1:5000/");

  struct Case {
    const char* typed;
    bool stored;
  };
  for (const Case c : {Case{"https://translate.example.org/api", true}, Case{"  http://localhost:5100  ", true},
                       Case{"http://[::1]:5000/", true}, Case{"http://192.168.1.10:5000/", false},
                       Case{"ftp://127.0.0.1/", false}, Case{"not an address", false}}) {
    SCOPED_TRACE(c.typed);
    defaults.remove(LibreTranslateService::urlKey);
    const auto result = settings.setAddress(c.typed);
    EXPECT_EQ(result.has_value(), c.stored);
    if (!c.stored) {
      // A sentence saying what may be set; nothing stored.
      EXPECT_NE(result.error().find("must start with https://"), std::string::npos) << result.error();
      EXPECT_FALSE(defaults.stringValue(LibreTranslateService::urlKey).has_value());
    }
  }
  ASSERT_TRUE(settings.setAddress("http://192.168.1.10:5000/").error().ends_with(
      "http://192.168.1.10:5000/ is not allowed."));

  // A blank address goes back to the usual one.
  ASSERT_TRUE(settings.setAddress("https://translate.example.org/").has_value());
  EXPECT_EQ(settings.addressInUse(), "https://translate.example.org/");
  ASSERT_TRUE(settings.setAddress("   ").has_value());
  EXPECT_FALSE(defaults.stringValue(LibreTranslateService::urlKey).has_value());
  EXPECT_EQ(settings.addressInUse(), "http://127.0.0.1:5000/");

  // One put into the defaults file by hand and refused is shown as it is, with the reason.
  defaults.set(LibreTranslateService::urlKey, std::string("http://10.0.0.2/"));
  EXPECT_EQ(settings.addressInUse(), "http://10.0.0.2/");
  ASSERT_TRUE(settings.addressProblem().has_value());
}

// A user name and password in the address are used for the requests, and
// shown nowhere: not in the address shown, not in a reason or an error.
TEST(TranslationServerSettings, CredentialsInTheAddressAreNeverShown) {
  MemoryDefaultsStore defaults;
  TranslationServerSettings settings(defaults);
  struct Case {
    std::string stored;
    std::string shown;
    bool refused;
  };
  const std::string closed = testing::LoopbackHttpServer::closedAddress();  // http://127.0.0.1:<port>/
  const std::string withPassword = "http://user:secret@" + closed.substr(7);
  for (const Case& c : {Case{withPassword, closed, false},
                        Case{"http://user:secret@remote.example/", "http://remote.example/", true},
                        Case{"user:secret@remote.example", "remote.example", true}}) {
    SCOPED_TRACE(c.shown);
    defaults.set(LibreTranslateService::urlKey, c.stored);
    EXPECT_EQ(settings.storedAddress(), c.stored);
    EXPECT_EQ(settings.shownStoredAddress(), c.shown);
    EXPECT_EQ(settings.addressInUse(), c.shown);
    EXPECT_EQ(settings.addressProblem().has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(settings.addressProblem()->find("secret"), std::string::npos);
    }

    std::optional<TranslationServerSettings::CheckResult> checked;
    sim::ManualExecutor main;
    settings.check(main, [&](TranslationServerSettings::CheckResult r) { checked = std::move(r); });
    ASSERT_TRUE(main.runUntil([&] { return checked.has_value(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(checked->has_value());
    EXPECT_EQ(checked->error().find("secret"), std::string::npos) << checked->error();
    if (!c.refused) {
      EXPECT_EQ(checked->error().find("user"), std::string::npos) << checked->error();
    }
  }
}

// The key goes into a file of the user's alone beside the defaults file,
// never into the defaults, and the running client sends it from there.
TEST(TranslationServerSettings, TheApiKeyLivesInAFileOnlyTheUserCanRead) {
  testing::TestFolder folder;
  JsonFileDefaultsStore defaults(folder.path() / "com.tavrinlabs.hovra" / "defaults.json");
  // A key once put into the defaults by hand.
  defaults.set(LibreTranslateService::apiKeyKey, std::string("old-key"));
  TranslationServerSettings settings(defaults);
  const auto keyFile = TranslationServerSettings::keyFileFor(defaults);
  ASSERT_EQ(keyFile, folder.path() / "com.tavrinlabs.hovra" / "translation-server-key");
  EXPECT_TRUE(settings.hasKey());

  ASSERT_TRUE(settings.setKey("s3cret-Key_1").has_value());
  EXPECT_EQ(fileText(*keyFile), "s3cret-Key_1\n");
  EXPECT_EQ(modeOf(*keyFile), 0600u);
  EXPECT_FALSE(defaults.stringValue(LibreTranslateService::apiKeyKey).has_value());
  EXPECT_EQ(fileText(defaults.file()).find("s3cret"), std::string::npos);
  EXPECT_TRUE(settings.hasKey());

  // What a refusal says never holds the key.
  const auto refused = settings.setKey("has a space");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().find("has a space"), std::string::npos);
  EXPECT_EQ(fileText(*keyFile), "s3cret-Key_1\n");

  // A file made readable by others by hand is taken back at its next read.
  ASSERT_EQ(::chmod(keyFile->c_str(), 0644), 0);
  EXPECT_EQ(TranslationServerKey(*keyFile).read(), "s3cret-Key_1");
  EXPECT_EQ(modeOf(*keyFile), 0600u);

  LoopbackHttpServer server;
  server.script("/translate", {Step::serve(R"({"translatedText":"Hello"})")});
  ASSERT_TRUE(settings.setAddress(server.baseURL()).has_value());
  LibreTranslateService service(defaults, {}, keyFile);
  sim::ManualExecutor main;
  std::optional<TranslationResult> result;
  service.makeSession("he", "en")->translate("שלום", main, [&](TranslationResult r) { result = std::move(r); });
  ASSERT_TRUE(main.runUntil([&] { return result.has_value(); }, 30s));
  ASSERT_TRUE(result->has_value());
  const auto sent = nlohmann::json::parse(server.requestsFor("/translate").at(0).body);
  EXPECT_EQ(sent.at("api_key"), "s3cret-Key_1");

  ASSERT_TRUE(settings.setKey("").has_value());
  EXPECT_FALSE(std::filesystem::exists(*keyFile));
  EXPECT_FALSE(settings.hasKey());
}

TEST(TranslationServerSettings, ACheckSaysWhatTheServerOffersOrWhyItCannot) {
  LoopbackHttpServer server;
  MemoryDefaultsStore defaults;
  TranslationServerSettings settings(defaults, {.connect = 2s, .idle = 300ms});
  sim::ManualExecutor main;
  const auto check = [&] {
    std::optional<TranslationServerSettings::CheckResult> answer;
    settings.check(main, [&](TranslationServerSettings::CheckResult r) { answer = std::move(r); });
    EXPECT_TRUE(main.runUntil([&] { return answer.has_value(); }, 30s));
    return answer.value_or(std::unexpected(std::string("no answer")));
  };

  ASSERT_TRUE(settings.setAddress(server.baseURL()).has_value());
  server.script("/languages",
                {Step::serve(R"([{"code":"he","targets":["en","fr","he","de"]},{"code":"en","targets":["ru"]}])")});
  const auto offered = check();
  ASSERT_TRUE(offered.has_value()) << offered.error();
  EXPECT_EQ(offered->address, server.baseURL());
  EXPECT_EQ(offered->targets, (std::vector<std::string>{"en", "fr", "de"}));

  server.script("/languages", {Step::pause("[]", 0)});
  EXPECT_EQ(check(), std::unexpected("The translation server at " + server.baseURL() + " didn't answer."));
  server.resume("/languages");

  const std::string closed = LoopbackHttpServer::closedAddress();
  ASSERT_TRUE(settings.setAddress(closed).has_value());
  const auto nobody = check();
  ASSERT_FALSE(nobody.has_value());
  EXPECT_TRUE(nobody.error().starts_with("No translation server answers at " + closed + ".")) << nobody.error();
}

}  // namespace
}  // namespace platform
