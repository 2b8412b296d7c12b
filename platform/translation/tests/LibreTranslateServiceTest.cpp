/*
 * Tests the translation service over real sockets, against scripted servers on loopback ports.
 * Most tests script the answer for a path, start a request through the service, and run a manual
 * executor until the answer is delivered; then they compare the answer, and often the request the
 * server recorded. The fixture shares one server, one defaults store and one service within a
 * test, and switches servers by changing the stored address. Further tests use a port that counts
 * connections, and changed proxy variables, to show where requests do not go.
 */
#include "platform/translation/LibreTranslateService.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/ManualExecutor.h"
#include "platform/translation/TranslationServerAddress.h"
#include "platform/testing/LoopbackHttpServer.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::LibreTranslateService;
using platform::MemoryDefaultsStore;
using platform::PrepareResult;
using platform::TranslationAvailability;
using platform::TranslationError;
using platform::TranslationResult;
using platform::sim::ManualExecutor;
using platform::testing::LoopbackHttpServer;
using Step = LoopbackHttpServer::Step;
using Kind = TranslationError::Kind;

// Hebrew goes to English and Russian, not to French.
const std::string kLanguages = R"([
  {"code": "en", "name": "English", "targets": ["he", "ru", "fr"]},
  {"code": "he", "name": "Hebrew", "targets": ["en", "ru"]},
  {"code": "ru", "name": "Russian", "targets": ["en", "fr", "he"]}
])";

// A service whose server is a loopback test server; answers reach the test on
// `main`, which the helpers run until the answer is there.
class LibreTranslateServiceTest : public ::testing::Test {
 protected:
  // The service already exists when the address is set. That works because it reads the address
  // from the defaults for every request, which also lets the tests switch servers midway.
  LibreTranslateServiceTest() { useAddress(server.baseURL()); }

  void useAddress(const std::string& url) { defaults.set(LibreTranslateService::urlKey, url); }

  // Runs an asynchronous call to its end: `start` gets the callback to pass on, and the result is
  // empty when no answer came in time.
  template <class Answer, class Start>
  std::optional<Answer> await(Start start) {
    // The callback shares ownership of the slot, so an answer that comes after the wait was given
    // up still has a valid place to go.
    auto slot = std::make_shared<std::optional<Answer>>();
    start([slot](Answer answer) { *slot = std::move(answer); });
    // The 30 s exceed the service's own 20 s time-outs, so a request that meets one of them can
    // still end as an error to compare and not as an empty result.
    main.runUntil([&] { return slot->has_value(); }, 30s);
    return *slot;
  }

  std::optional<TranslationAvailability> availability(const std::string& target) {
    return await<TranslationAvailability>(
        [&](auto done) { service->availability("he", target, main, done); });
  }

  std::optional<TranslationResult> translate(const std::string& text,
                                             const std::string& target = "en") {
    // The session stays alive in this scope until the answer is there or the wait is over.
    auto session = service->makeSession("he", target);
    return await<TranslationResult>([&](auto done) { session->translate(text, main, done); });
  }

  std::optional<PrepareResult> prepare(const std::string& target) {
    return await<PrepareResult>([&](auto done) { service->prepare("he", target, main, done); });
  }

  // Members are destroyed in reverse order: the service goes first, while the executor, the store
  // and the server it uses still exist. The store must outlive the service, so keep `service`
  // last.
  LoopbackHttpServer server;
  MemoryDefaultsStore defaults;
  ManualExecutor main;
  std::unique_ptr<LibreTranslateService> service =
      std::make_unique<LibreTranslateService>(defaults, platform::TranslationServerTimeouts{
                                                            .connect = 20s, .idle = 20s});
};

TEST_F(LibreTranslateServiceTest, AvailabilityComesFromTheServersLanguageList) {
  struct Case {
    const char* name;
    std::optional<Step> languages;  // none: no server at the address
    std::string target;
    TranslationAvailability expected;
  };
  // The first three cases give a usable list, so the answer is definite: Hebrew lists "ru" but not
  // "fr", although other languages do list "fr", and a list without Hebrew supports no pair from
  // it. The last three give no usable list and leave the pair `supported`.
  const std::vector<Case> cases = {
      {"pair offered", Step::serve(kLanguages), "ru", TranslationAvailability::installed},
      {"pair missing", Step::serve(kLanguages), "fr", TranslationAvailability::unsupported},
      {"no Hebrew at all", Step::serve(R"([{"code":"en","targets":["ru"]}])"), "en",
       TranslationAvailability::unsupported},
      // The user can still make these work by starting (or mending) the server.
      {"no server", std::nullopt, "en", TranslationAvailability::supported},
      {"not a language list", Step::serve("<html>busy</html>"), "en",
       TranslationAvailability::supported},
      {"server error", Step::respond(500, R"({"error":"down"})"), "en",
       TranslationAvailability::supported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.languages) {
      useAddress(server.baseURL());
      server.script("/languages", {*c.languages});
    } else {
      // Nothing listens at this address, so the connection itself fails, unlike the cases where a
      // server answers badly.
      useAddress(LoopbackHttpServer::closedAddress());
    }
    EXPECT_EQ(availability(c.target), c.expected);
  }
}

TEST_F(LibreTranslateServiceTest, LinesGoInOneRequestAndComeBackAsLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string answer;
    json q;  // what the server must receive
    std::string expected;
  };
  // A single line travels as a plain string, several as a list. In the last case three lines
  // become a list of two; the two answers go back to the first and third line, and the middle line
  // keeps its one space.
  const std::vector<Case> cases = {
      {"one line", "שלום", R"({"translatedText":"Hello"})", "שלום", "Hello"},
      {"two lines", "שלום\nעולם", R"({"translatedText":["Hello","World"]})",
       json::array({"שלום", "עולם"}), "Hello\nWorld"},
      {"a blank line stays and is not sent", "שלום\n \nעולם",
       R"({"translatedText":["Hello","World"]})", json::array({"שלום", "עולם"}),
       "Hello\n \nWorld"},
  };
  // The fixture's service was made without a key file, so the key comes from the defaults.
  defaults.set(LibreTranslateService::apiKeyKey, std::string("key-123"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("/translate", {Step::serve(c.answer)});
    EXPECT_EQ(translate(c.text, "ru"), TranslationResult(c.expected));

    // The newest request is the one this case made, since the server keeps those of earlier cases
    // too.
    const auto request = server.requestsFor("/translate").back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.contentType, "application/json");
    const json body = json::parse(request.body);
    // The whole body is compared, so a missing field fails the test and so does an extra one.
    EXPECT_EQ(body, (json{{"q", c.q},
                          {"source", "he"},
                          {"target", "ru"},
                          {"format", "text"},
                          {"api_key", "key-123"}}));
  }
  // One request for each case: sending a text line by line would make this number larger.
  EXPECT_EQ(server.requestsFor("/translate").size(), cases.size());

  // Without a key, none is sent.
  defaults.remove(LibreTranslateService::apiKeyKey);
  // The same service is used on purpose: removing the key must take effect with the next request.
  server.script("/translate", {Step::serve(R"({"translatedText":"Hello"})")});
  ASSERT_EQ(translate("שלום"), TranslationResult("Hello"));
  EXPECT_FALSE(json::parse(server.requestsFor("/translate").back().body).contains("api_key"));
}

TEST_F(LibreTranslateServiceTest, EachFailureOfTheServerHasItsKind) {
  const std::string address = server.baseURL();
  // 301 characters with a line break in the middle. The sentence expected below keeps 200 of them:
  // 150 "a", a space in place of the break, and 49 "b".
  const std::string longReason = std::string(150, 'a') + "\n" + std::string(150, 'b');
  struct Case {
    const char* name;
    std::optional<Step> step;  // none: no server at the address
    Kind kind;
    std::string description;  // empty: only the kind is checked
  };
  // A status of 400 alone does not decide the kind: the reason has to speak of an unsupported
  // language, otherwise it is `other` and the reason is quoted. Without a readable reason the
  // sentence ends after the status. The oversized answer is valid JSON that goes 21 bytes over the
  // cap, 19 before the text and 2 after it, so its size is the only thing wrong with it.
  const std::vector<Case> cases = {
      {"connection refused", std::nullopt, Kind::noServer, ""},
      {"unsupported target", Step::respond(400, R"({"error":"en is not supported"})"),
       Kind::unsupportedLanguagePairing, ""},
      {"unsupported pair", Step::respond(400, R"({"error":"Hebrew is not an available language"})"),
       Kind::unsupportedLanguagePairing, ""},
      {"a 400 about something else", Step::respond(400, R"({"error":"Invalid request: missing q"})"),
       Kind::other,
       "The translation server at " + address + " answered with status 400: Invalid request: missing q"},
      {"server error with a reason", Step::respond(500, R"({"error":"Cannot translate text"})"),
       Kind::other,
       "The translation server at " + address + " answered with status 500: Cannot translate text"},
      {"server error without one", Step::respond(502, "Bad Gateway"), Kind::other,
       "The translation server at " + address + " answered with status 502."},
      {"a long reason, on several lines", Step::respond(500, json{{"error", longReason}}.dump()),
       Kind::other,
       "The translation server at " + address + " answered with status 500: " +
           std::string(150, 'a') + " " + std::string(49, 'b')},
      {"body that is not JSON", Step::serve("<html>ok</html>"), Kind::other,
       "The translation server at " + address +
           " answered with status 200 but without a translation."},
      {"JSON without a translation", Step::serve(R"({"detectedLanguage":"he"})"), Kind::other,
       ""},
      // Embedding and override controls would turn the sentence around them.
      {"server error with direction controls",
       Step::respond(500, json{{"error", "\u202Eno model\u202C for \u2067he\u2069"}}.dump()),
       Kind::other,
       "The translation server at " + address + " answered with status 500: no model for he"},
      {"answer larger than the cap",
       Step::serve(R"({"translatedText":")" +
                   std::string(LibreTranslateService::maxAnswerBytes, 'x') + R"("})"),
       Kind::other, ""},
  };
  const std::string closed = LoopbackHttpServer::closedAddress();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.step) {
      useAddress(address);
      server.script("/translate", {*c.step});
    } else {
      useAddress(closed);
    }
    const auto result = translate("שלום");
    // Two layers are checked in turn: the outer optional is empty when no answer came at all, the
    // inner result holds either a translation or an error.
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value()) << **result;
    // The description is printed on a mismatch, as the kind alone would not say what the service
    // ran into.
    EXPECT_EQ(result->error().kind, c.kind) << result->error().description;
    if (!c.description.empty()) {
      EXPECT_EQ(result->error().description, c.description);
    }
    if (c.kind == Kind::noServer) {
      // The address, so the notice can say where no server answers.
      EXPECT_EQ(result->error().description, closed);
    }
  }
}

// Uses its own service, not the fixture's, because it needs a short idle time-out.
TEST(LibreTranslateServiceStall, ASilentServerEndsByTheIdleTimeOut) {
  LoopbackHttpServer server;
  server.script("/translate", {Step::pause(R"({"translatedText":"Hello"})", 0)});
  MemoryDefaultsStore defaults;
  defaults.set(LibreTranslateService::urlKey, server.baseURL());
  // Only the idle time is short. The connection gets its full 20 s, so a slow machine does not
  // turn this into a failure to connect.
  LibreTranslateService service(defaults, {.connect = 20s, .idle = 100ms});
  ManualExecutor main;
  std::optional<TranslationResult> result;
  // The session is a temporary that is gone after this statement; the answer must still arrive,
  // because the service itself lives on.
  service.makeSession("he", "en")->translate("שלום", main,
                                             [&](TranslationResult r) { result = std::move(r); });
  ASSERT_TRUE(main.runUntil([&] { return result.has_value(); }, 30s));
  ASSERT_FALSE(result->has_value());
  // Not "not downloaded": the server is there and stays silent.
  EXPECT_EQ(result->error().kind, Kind::noAnswer);
  EXPECT_EQ(result->error().message(), "The translation server at " + server.baseURL() + " didn't answer.");
}

TEST_F(LibreTranslateServiceTest, AnAddressThatIsNotAllowedIsRefusedBeforeAnyRequest) {
  // A host in a private network is not this computer, so plain http to it is refused.
  useAddress("http://192.168.1.10:5000/");
  const auto translation = translate("שלום");
  ASSERT_TRUE(translation && !translation->has_value());
  EXPECT_EQ(translation->error().kind, Kind::other);
  // Only a part is searched for, because the full sentence first explains how an address may look.
  EXPECT_NE(translation->error().description.find("http://192.168.1.10:5000/ is not allowed"),
            std::string::npos)
      << translation->error().description;

  const auto prepared = prepare("en");
  ASSERT_TRUE(prepared && !prepared->has_value());
  // Preparing reports the refusal itself and not the advice to start a server, which would not
  // help with a refused address.
  EXPECT_EQ(prepared->error(), translation->error());
  // Mending the address is the user's to do, as starting a server is.
  EXPECT_EQ(availability("en"), TranslationAvailability::supported);
}

// Preparing downloads nothing, so its success depends only on what the server's list says at that
// moment.
TEST_F(LibreTranslateServiceTest, PreparingAsksTheServerAgain) {
  const std::string advice = "Start a local translation server with the Hebrew language models at ";
  struct Case {
    const char* name;
    bool serverRuns;
    std::string target;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"pair offered", true, "en", true},
      {"pair missing", true, "fr", false},
      {"no server", false, "en", false},
  };
  server.script("/languages", {Step::serve(kLanguages)});
  const std::string closed = LoopbackHttpServer::closedAddress();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The address is kept because the advice must name the one in use, whether or not a server
    // runs there.
    const std::string address = c.serverRuns ? server.baseURL() : closed;
    useAddress(address);
    const auto result = prepare(c.target);
    ASSERT_TRUE(result.has_value());
    if (c.succeeds) {
      EXPECT_TRUE(result->has_value()) << result->error().description;
    } else {
      ASSERT_FALSE(result->has_value());
      // A missing pair and a missing server lead to the same sentence: in both cases the user
      // needs a server with the right models at that address.
      EXPECT_EQ(result->error(), TranslationError::other(advice + address + "."));
    }
  }
}

TEST_F(LibreTranslateServiceTest, AHeldAnswerBlocksNeitherTheCallerNorOtherQuestions) {
  server.script("/translate", {Step::pause(R"({"translatedText":"Hello"})", 0)});
  server.script("/languages", {Step::serve(kLanguages)});
  auto session = service->makeSession("he", "en");
  std::optional<TranslationResult> translation;
  session->translate("שלום", main, [&](TranslationResult r) { translation = std::move(r); });
  // The call has returned; the server holds the answer while the caller goes on.
  server.waitForRequests("/translate", 1);
  // This wait runs `main`, which would also deliver a finished translation. The check after it
  // therefore shows that the translation is still held, and not merely waiting in the executor's
  // queue.
  EXPECT_EQ(availability("en"), TranslationAvailability::installed);
  EXPECT_FALSE(translation.has_value());

  // Only now may the held answer go out, and the request that waited all along must end normally.
  server.resume("/translate");
  ASSERT_TRUE(main.runUntil([&] { return translation.has_value(); }, 30s));
  EXPECT_EQ(translation, TranslationResult("Hello"));
}

TEST_F(LibreTranslateServiceTest, GoingAwayStopsARequestUnderWayAndDropsItsAnswer) {
  server.script("/translate", {Step::pause(R"({"translatedText":"Hello"})", 0)});
  // Without the stop, destroying the service would wait out this time-out.
  service = std::make_unique<LibreTranslateService>(
      defaults, platform::TranslationServerTimeouts{.connect = 20s, .idle = 1h});
  bool answered = false;
  // The temporary session is gone after this statement, so the reset below really ends the
  // service; a session still alive would put that off.
  service->makeSession("he", "en")->translate("שלום", main,
                                              [&](TranslationResult) { answered = true; });
  // Makes sure that the request has reached the server; otherwise the service might be destroyed
  // before there is anything to stop.
  server.waitForRequests("/translate", 1);
  service.reset();
  // Runs whatever was posted to the executor, so an answer that was not dropped would set
  // `answered` here.
  main.runPending();
  EXPECT_FALSE(answered);
}

// A loopback port that counts the connections made to it and closes each at
// once; nothing on it speaks HTTP (or TLS).
class ConnectionCounter {
 public:
  // The port in the zeroed address is 0, so the system picks a free one and getsockname tells
  // which. The socket listens before the thread starts, so connections can come in as soon as the
  // constructor returns.
  ConnectionCounter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      pollfd watched{fd_, POLLIN, 0};
      while (!stopping_) {
        // Waiting at most 50 ms at a time lets the loop notice `stopping_` soon. A thread blocked
        // in accept would never see the flag, and the destructor would hang in its join.
        if (::poll(&watched, 1, 50) <= 0) continue;
        if (const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0) {
          ++count_;
          ::close(connection);
        }
      }
    });
  }
  ~ConnectionCounter() {
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // descriptor closed, so the thread never polls a closed one.
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;

  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Atomic, like the flag below, because the test's thread and the accepting thread both use it
  // without a lock.
  std::atomic<int> count_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// Covers both a translation and the language list, since either request could be sent on.
TEST_F(LibreTranslateServiceTest, NoRedirectIsFollowedAwayFromTheAddressSet) {
  // Where a redirect would lead: a port of this computer that counts who comes.
  ConnectionCounter elsewhere;
  const std::string other = "127.0.0.1:" + std::to_string(elsewhere.port());
  const std::string address = server.baseURL();
  struct Case {
    const char* name;
    Step step;
    int status;
  };
  // 307 and 308 ask the client to repeat the POST with its body, which would carry the text and
  // the key to the other port. The 302 stays on the same server and is refused all the same.
  const std::vector<Case> cases = {
      {"307 to https on another port", Step::redirect("https://" + other + "/translate", 307), 307},
      {"308 to http on another port", Step::redirect("http://" + other + "/translate", 308), 308},
      {"302 to another path of the same server", Step::redirect("/elsewhere/translate"), 302},
  };
  // With a key set, a redirect that was followed would give away more than the text.
  defaults.set(LibreTranslateService::apiKeyKey, std::string("the-key"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("/translate", {c.step});
    server.script("/languages", {c.step});
    // Built from the address set and the status alone: the place the redirect points to is not
    // named. Both requests must fail with this same sentence.
    const std::string refusal = "The translation server at " + address +
                                " sent the request on to another address (status " +
                                std::to_string(c.status) + "); Hovra sends it only to the address set.";

    const auto translation = translate("שלום");
    ASSERT_TRUE(translation.has_value());
    ASSERT_FALSE(translation->has_value()) << **translation;
    EXPECT_EQ(translation->error(), TranslationError::other(refusal));

    // translationTargetsOffered takes only a parsed address, so the text has to pass the check
    // first.
    const auto address_ = platform::TranslationServerAddress::parse(address);
    ASSERT_TRUE(address_.has_value());
    const auto languages = platform::translationTargetsOffered(*address_, {.connect = 20s, .idle = 20s}, "he");
    ASSERT_FALSE(languages.has_value());
    EXPECT_EQ(languages.error(), TranslationError::other(refusal));
  }
  // The errors above show what was reported; this and the next check show that nothing was sent on
  // either, to the other port or to the other path.
  EXPECT_EQ(elsewhere.count(), 0);
  EXPECT_TRUE(server.requestsFor("/elsewhere/translate").empty());
}

// Every proxy variable libcurl reads, set to one address for the test's
// length; the variables that exempt hosts are cleared.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      set(name, proxy);
    // An exemption for local hosts in the tester's own environment would keep requests from the
    // proxy and let the tests pass or fail for the wrong reason.
    for (const char* name : {"no_proxy", "NO_PROXY"}) clear(name);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      // An empty optional means that the variable was not set before. It is removed again, as an
      // empty value would not be the same state.
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  void save(const char* name) {
    const char* value = std::getenv(name);
    // The value is copied at once, since changing the variable may invalidate the pointer from
    // getenv. emplace keeps an entry that is already there, so saving a name twice would still
    // restore the first value.
    saved_.emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  void set(const char* name, const std::string& value) {
    save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void clear(const char* name) {
    save(name);
    ::unsetenv(name);
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LibreTranslateServiceProxy, AServerOnThisComputerIsNeverReachedThroughAProxy) {
  // The proxy is a recording server of its own; the variables are set before
  // the service's threads start.
  LoopbackHttpServer proxy;
  // Declared before the service and so destroyed after it: the variables are put back only when
  // the service is gone.
  const ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.port()));
  LoopbackHttpServer server;
  server.script("/translate", {Step::serve(R"({"translatedText":"Hello"})")});
  server.script("/languages", {Step::serve(kLanguages)});
  MemoryDefaultsStore defaults;
  defaults.set(LibreTranslateService::apiKeyKey, std::string("the-key"));
  LibreTranslateService service(defaults, {.connect = 20s, .idle = 20s});
  ManualExecutor main;

  // Both spellings count as this computer, the numeric address and the name, and each must bypass
  // the proxy.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    // The address changes between rounds while the service stays the same.
    defaults.set(LibreTranslateService::urlKey, "http://" + host + ":" + std::to_string(server.port()) + "/");
    std::optional<TranslationResult> translation;
    service.makeSession("he", "en")->translate("שלום", main,
                                               [&](TranslationResult r) { translation = std::move(r); });
    ASSERT_TRUE(main.runUntil([&] { return translation.has_value(); }, 30s));
    EXPECT_EQ(translation, TranslationResult("Hello"));
    std::optional<TranslationAvailability> availability;
    service.availability("he", "en", main, [&](TranslationAvailability a) { availability = a; });
    ASSERT_TRUE(main.runUntil([&] { return availability.has_value(); }, 30s));
    EXPECT_EQ(availability, TranslationAvailability::installed);
  }
  // One translation for each host reached the server itself. Without this check, an empty list at
  // the proxy could also mean that nothing was sent.
  EXPECT_EQ(server.requestsFor("/translate").size(), 2u);
  // The text after the check is evaluated only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().method << " "
                                        << proxy.requests().front().path;
}

TEST(LibreTranslateServiceProxy, ARemoteServerIsReachedThroughTheUsersProxy) {
  // The proxy refuses the tunnel, so nothing goes further than this computer;
  // the name is never looked up here either: asking it is the proxy's part.
  LoopbackHttpServer proxy;
  const ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.port()));
  MemoryDefaultsStore defaults;
  // The ending ".invalid" is reserved and belongs to no real host. With https the address is
  // allowed although it is not on this computer.
  defaults.set(LibreTranslateService::urlKey, std::string("https://translate.invalid/"));
  defaults.set(LibreTranslateService::apiKeyKey, std::string("the-key"));
  LibreTranslateService service(defaults, {.connect = 20s, .idle = 20s});
  ManualExecutor main;

  std::optional<TranslationResult> translation;
  service.makeSession("he", "en")->translate("שלום", main,
                                             [&](TranslationResult r) { translation = std::move(r); });
  ASSERT_TRUE(main.runUntil([&] { return translation.has_value(); }, 30s));
  // The translation has to fail, because the proxy opens no tunnel; what matters is what the proxy
  // saw.
  ASSERT_FALSE(translation->has_value());

  const auto requests = proxy.requests();
  // Checked with ASSERT because the lines below index the list. Exactly one request also means
  // that the service did not try again.
  ASSERT_EQ(requests.size(), 1u);
  // Only the way in: the text and the key would go inside the secure tunnel.
  EXPECT_EQ(requests[0].method, "CONNECT");
  // The proxy is given the host's name, not a looked-up address, and 443, the usual https port, as
  // the address set names none.
  EXPECT_EQ(requests[0].path, "translate.invalid:443");
  EXPECT_TRUE(requests[0].body.empty());
}

}  // namespace
