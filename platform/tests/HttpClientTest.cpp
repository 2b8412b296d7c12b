/*
 * Exercises GET, POST and download calls over loopback and checks what each one returns. A test
 * typically scripts a path on a local server, makes the call, then compares the result with the
 * requests the server recorded or, for downloads, with the partial file on disk. Tables hold the
 * cases that differ just in script and expectation. Where a test must act in the middle of a
 * transfer, a second thread is involved and the test waits for a sign of progress instead of a
 * fixed time.
 */
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlainFile.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/PlantedFile.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::HttpError;
using platform::HttpSchemes;
using platform::testing::LoopbackHttpServer;
using platform::testing::TestFolder;
using Step = LoopbackHttpServer::Step;
using Kind = HttpError::Kind;

// Loopback tests speak plain http; redirects may follow only where a case says so.
const HttpSchemes kPlainAddressOnly{.plainAddress = true, .plainRedirects = false};

// One exchange and its outcome. A set `body` means success, so "" expects an empty answer while {}
// expects a failure described by `error` and `status`.
struct GetCase {
  const char* name;
  std::vector<Step> steps;  // for "/file"; "/other" serves "elsewhere"
  std::size_t maxBytes;
  HttpSchemes schemes;
  std::optional<std::string> body;  // expected body, or else
  Kind error = Kind::transfer;      // the expected failure
  // Compared on every failure, so it stays 0 where the failure is not about a status, such as an
  // oversized body.
  int status = 0;
  std::size_t otherRequests = 0;  // requests that reached "/other"
  platform::HttpRoute route = {};
};

// The limit is inclusive: with 5 bytes allowed, "hello" passes and "hello!" fails as too large
// instead of being cut short. Any final status other than 200 in the table is a failure that
// carries that status, even 206 and 304.
TEST(HttpGet, AcceptsOnlyAWholeAnswerWithinItsLimit) {
  const std::vector<GetCase> cases = {
      {"body at the limit", {Step::serve("hello")}, 5, kPlainAddressOnly, "hello"},
      {"empty body", {Step::serve("")}, 5, kPlainAddressOnly, ""},
      {"body one byte over", {Step::serve("hello!")}, 5, kPlainAddressOnly, {}, Kind::tooLarge},
      {"not found", {Step::respond(404, "hello")}, 64, kPlainAddressOnly, {}, Kind::status, 404},
      {"server error", {Step::refuse(500)}, 64, kPlainAddressOnly, {}, Kind::status, 500},
      {"not modified", {Step::refuse(304)}, 64, kPlainAddressOnly, {}, Kind::status, 304},
      {"a part nobody asked for", {Step::respond(206, "hello")}, 64, kPlainAddressOnly, {},
       Kind::status, 206},
      {"redirect followed", {Step::redirect("/other")}, 64, HttpSchemes::plainAllowed(),
       "elsewhere", Kind::transfer, 0, 1},
      // Nowhere to go: the redirect is the answer, not an empty success.
      {"redirect without a place", {Step::redirect("")}, 64, HttpSchemes::plainAllowed(), {},
       Kind::status, 302},
      {"redirect to blanks", {Step::redirect("   ")}, 64, HttpSchemes::plainAllowed(), {},
       Kind::status, 302},
      // The redirect target is plain http, which only an injected setting allows.
      {"redirect to http refused", {Step::redirect("/other")}, 64, kPlainAddressOnly, {},
       Kind::transfer},
      // A caller that follows none gets the redirect as the answer.
      {"redirect not followed", {Step::redirect("/other", 307)}, 64, HttpSchemes::plainAllowed(), {},
       Kind::status, 307, 0, {.followRedirects = false}},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row keeps the request counts below from including earlier rows.
    LoopbackHttpServer server;
    server.script("/file", c.steps);
    // Scripted even for rows that must not get here: a redirect followed by mistake then shows up
    // as a successful "elsewhere" and a count of 1, not as some other failure.
    server.script("/other", {Step::serve("elsewhere")});
    const auto got = platform::httpGet(
        {.url = server.baseURL() + "file", .maxBytes = c.maxBytes, .idleTimeout = 20s,
         .schemes = c.schemes, .route = c.route});
    if (c.body) {
      ASSERT_TRUE(got.has_value()) << got.error().description();
      EXPECT_EQ(*got, *c.body);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error().kind, c.error) << got.error().description();
      EXPECT_EQ(got.error().status, c.status);
      EXPECT_FALSE(got.error().description().empty());
    }
    // Tells a redirect that was refused before contact from one that was requested and then
    // failed.
    EXPECT_EQ(server.requestsFor("/other").size(), c.otherRequests);
  }
}

TEST(HttpGet, RefusesPlainHttpUnlessInjected) {
  LoopbackHttpServer server;
  server.script("/file", {Step::serve("hello")});
  const auto got = platform::httpGet({.url = server.baseURL() + "file", .maxBytes = 64,
                                      .idleTimeout = 20s, .schemes = HttpSchemes::httpsOnly()});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::transfer);
  // The refusal has to come before anything is sent; a failure after the request went out in plain
  // text would be too late.
  EXPECT_TRUE(server.requests().empty());
}

// The server sends three bytes and then holds the rest back, so the transfer has begun and it is
// the silence after data, not a missing answer, that must trip the 300 ms limit.
TEST(HttpGet, SilenceLongerThanTheIdleTimeOutFails) {
  LoopbackHttpServer server;
  server.script("/file", {Step::pause("hello world", 3)});
  const auto got = platform::httpGet({.url = server.baseURL() + "file", .maxBytes = 64,
                                      .idleTimeout = 300ms, .schemes = kPlainAddressOnly});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::timedOut);
}

TEST(HttpGet, NothingListeningIsUnreachable) {
  // A port that was just free: bind, read the number, close.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Reads back the port that bind chose. It is in network byte order, hence the ntohs when the URL
  // is built.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  const auto got = platform::httpGet(
      {.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/file",
       .maxBytes = 64, .idleTimeout = 20s, .schemes = kPlainAddressOnly});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::unreachable);
}

// The idle limit of 60 s is far longer than the stop should take, so the expected kind can come
// only from the stop request and not from a timeout.
TEST(HttpGet, AStopRequestEndsAWaitingTransfer) {
  LoopbackHttpServer server;
  server.script("/file", {Step::pause("hello world", 3)});
  std::stop_source stop;
  // Waiting until the server has seen the request ensures the stop hits a transfer under way, not
  // one that has yet to start.
  std::thread stopper([&] {
    server.waitForRequests("/file", 1);
    stop.request_stop();
  });
  const auto got = platform::httpGet({.url = server.baseURL() + "file", .maxBytes = 64,
                                      .idleTimeout = 60s, .schemes = kPlainAddressOnly},
                                     stop.get_token());
  // Joined before the assertions, because a failing ASSERT returns at once and destroying a thread
  // that is still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Kind::cancelled);
}

// A 206 answer is a piece of the file from where the range began. Without a
// range asked for, the piece's place is unknown, so it must not be written.
TEST(HttpDownload, TakesAPartialAnswerOnlyForARangeItAskedFor) {
  LoopbackHttpServer server;
  TestFolder folder;
  const std::string whole = "0123456789";
  struct Case {
    const char* name;
    std::int64_t written;
    Step step;
    std::optional<std::string> expected;  // the partial file afterwards, or a 206 refusal
  };
  // A resumed row starts with "0123" on disk and must end as exactly the ten digits, with nothing
  // repeated or lost. In the last row "6789" would land at offset 0 if it were accepted.
  const std::vector<Case> cases = {
      {"resumed", 4, Step::serve(whole), whole},
      {"fresh, server sends the whole file", 0, Step::serve(whole), whole},
      {"fresh, server sends a part", 0, Step::respond(206, "6789"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("/file", {c.step});
    // Puts on disk exactly the bytes that `written` claims: four for the resumed row, an empty
    // file for the fresh ones.
    const auto partial = folder.write(std::string(c.name) + ".partial", whole.substr(0, c.written));
    const auto got = platform::runHttpDownload({.url = server.baseURL() + "file",
                                                .partial = partial,
                                                .written = c.written,
                                                .limit = 10,
                                                .received = {},
                                                .idleTimeout = 20s,
                                                .schemes = kPlainAddressOnly});
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << got.error().description();
      EXPECT_EQ(TestFolder::read(partial), *c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), HttpError::badStatus(206));
      // Checking the error alone is not enough: the refused piece must not have reached the file
      // either.
      EXPECT_EQ(TestFolder::read(partial), "");
    }
  }
}

// A POST hands back the final answer whatever its status, so the caller can
// read the server's explanation of a refusal; only a missing or oversized
// answer fails.
TEST(HttpPost, SendsItsBodyAndReturnsAnyFinalAnswer) {
  // One answer and what the caller should see. Unlike a GET, a 400 or 500 fills `answer` with its
  // status and text; `error` counts only when `answer` is empty.
  struct Case {
    const char* name;
    Step step;
    std::optional<platform::HttpAnswer> answer;  // or else a failure of `error`
    Kind error = Kind::transfer;
  };
  const std::string body = R"({"q":"שלום"})";  // a body larger than one packet follows too
  // Calls below allow 64 bytes, so the 65-byte answer is one too long. A connection lost partway
  // must be a failure, never a shortened answer passed off as whole.
  const std::vector<Case> cases = {
      {"accepted", Step::serve("done"), platform::HttpAnswer{200, "done"}},
      {"refused with a reason", Step::respond(400, R"({"error":"no"})"),
       platform::HttpAnswer{400, R"({"error":"no"})"}},
      {"server error", Step::respond(500, "oops"), platform::HttpAnswer{500, "oops"}},
      {"answer over the limit", Step::serve(std::string(65, 'x')), std::nullopt, Kind::tooLarge},
      {"connection lost mid-answer", Step::drop("partial answer", 4), std::nullopt,
       Kind::unreachable},
  };
  // Runs every case with a short JSON body and again with 200,000 bytes, so an early refusal is
  // also tested against a long upload.
  for (const std::string& sent : {body, std::string(200'000, 'a')}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      LoopbackHttpServer server;
      server.script("/post", {c.step});
      const auto got = platform::httpPost({.url = server.baseURL() + "post",
                                           .contentType = "application/json",
                                           .body = sent,
                                           .maxBytes = 64,
                                           .idleTimeout = 20s,
                                           .schemes = kPlainAddressOnly});
      if (c.answer) {
        ASSERT_TRUE(got.has_value()) << got.error().description();
        EXPECT_EQ(*got, *c.answer);
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, c.error) << got.error().description();
      }
      const auto requests = server.requestsFor("/post");
      // Guards the indexing below and also shows that a POST is not sent a second time, even after
      // the connection was lost.
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "POST");
      EXPECT_EQ(requests[0].contentType, "application/json");
      EXPECT_EQ(requests[0].body, sent);
    }
  }
}

}  // namespace

namespace {

// Builds a download with no progress callback and no minimum rate; tests that need either set it
// on the returned value.
platform::HttpDownload downloadInto(const std::filesystem::path& partial, const std::string& url,
                                    std::int64_t written, std::int64_t limit) {
  return {.url = url,
          .partial = partial,
          .written = written,
          .limit = limit,
          .received = {},
          .idleTimeout = 20s,
          .minimumRate = {},
          .schemes = kPlainAddressOnly};
}

// The rate is judged over a window, apart from the idle limit, which is 20 s here and plays no
// part. At 1024 bytes per second a 300 ms window needs about 307 bytes: the trickle brings about
// 15, the steady answer about 24,000. A rate of 0 turns the check off, so 60 bytes at 5 ms each
// pass through several 50 ms windows unharmed.
TEST(HttpDownload, AnAnswerSlowerThanTheMinimumRateIsCutOff) {
  const std::string body(40 * 1024, 'x');
  struct Case {
    const char* name;
    Step step;
    platform::HttpMinimumRate rate;
    bool completes;
  };
  const std::vector<Case> cases = {
      // One byte every 20 ms is never silent for long, yet far too slow: it is
      // cut off long before its 6 s are up.
      {"a trickle", Step::trickle(body.substr(0, 300), 1, 20ms),
       {.bytesPerSecond = 1024, .window = 300ms}, false},
      // About 80 KiB/s: every window brings many times its share.
      {"slow but steady", Step::trickle(body, 2048, 25ms),
       {.bytesPerSecond = 1024, .window = 300ms}, true},
      {"no minimum", Step::trickle(body.substr(0, 60), 1, 5ms),
       {.bytesPerSecond = 0, .window = 50ms}, true},
  };
  LoopbackHttpServer server;
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("/file", {c.step});
    const auto partial = folder.path() / (std::string(c.name) + ".partial");
    auto download = downloadInto(partial, server.baseURL() + "file", 0, 40 * 1024);
    download.minimumRate = c.rate;
    const auto got = platform::runHttpDownload(download);
    if (c.completes) {
      ASSERT_TRUE(got.has_value()) << got.error().description();
      EXPECT_EQ(TestFolder::read(partial), c.step.body);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, Kind::timedOut);
      // Fewer bytes than the full body prove that the transfer was cut off while running, not
      // judged after it had finished.
      EXPECT_LT(TestFolder::read(partial).size(), c.step.body.size());
    }
  }
}

// Each kind of planted file is tried with a fresh and a resumed download, since the two may open
// the partial file differently. Both must fail without touching what was planted, what lies beside
// it or what lies outside the store.
TEST(HttpDownload, WritesOnlyIntoAPlainFileOfItsOwn) {
  using platform::testing::PlantedFile;
  LoopbackHttpServer server;
  server.script("/file", {Step::serve("0123456789")});
  for (const PlantedFile::Kind kind : PlantedFile::all()) {
    for (const std::int64_t written : {0, 4}) {
      SCOPED_TRACE(std::string(PlantedFile::name(kind)) + (written ? ", resumed" : ", fresh"));
      TestFolder folder;
      const auto partial = folder.path() / "store" / "file.partial";
      const PlantedFile planted(kind, partial, folder.path() / "outside");
      // Taken after planting, so that whatever the planting itself put there belongs to the
      // expected state.
      const auto outsideBefore = PlantedFile::contents(folder.path() / "outside");

      const auto got =
          platform::runHttpDownload(downloadInto(partial, server.baseURL() + "file", written, 10));
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, Kind::fileSystem);
      // The kind alone would also match an ordinary file error such as a missing folder; the
      // category shows that the plain-file check did the refusing.
      EXPECT_EQ(got.error().code.category(), platform::notPlainFileCategory())
          << got.error().description();
      EXPECT_TRUE(planted.stillThere());
      EXPECT_TRUE(planted.besideUnchanged());
      EXPECT_EQ(PlantedFile::contents(folder.path() / "outside"), outsideBefore);
    }
  }
}

TEST(HttpDownload, StopsWritingOnceThePartialFileIsMovedAway) {
  // Another download got there first and installed the file: what this
  // transfer still receives must not grow the installed file.
  LoopbackHttpServer server;
  TestFolder folder;
  const std::string whole(20000, 'x');
  // Holds the answer after 5000 of 20,000 bytes until resume is called, which gives the test a
  // fixed point at which to move the file.
  server.script("/file", {Step::pause(whole, 5000)});
  const auto partial = folder.path() / "file.partial";
  const auto installed = folder.path() / "file";
  auto download = downloadInto(partial, server.baseURL() + "file", 0, 20000);
  std::mutex mutex;
  std::condition_variable arrived;
  std::int64_t received = 0;
  // The count is stored, not added up, so the wait below ends once a single report says 5000. The
  // lock is needed because the test thread reads the same variable.
  download.received = [&](std::int64_t n) {
    std::lock_guard lock(mutex);
    received = n;
    arrived.notify_all();
  };
  // Written by the transfer thread and read only after the join. It starts out as a success, so a
  // result that was never stored would fail the test.
  std::expected<void, HttpError> got;
  std::thread transfer([&] { got = platform::runHttpDownload(download); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 60s, [&] { return received == 5000; }));
  }
  // A rename keeps the same file behind an open descriptor, so further writes through it would
  // grow the installed file. Moving it before the resume means the remaining 15,000 bytes arrive
  // when the path no longer leads there.
  std::filesystem::rename(partial, installed);
  server.resume("/file");
  transfer.join();

  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), HttpError::fileSystem(platform::NotPlainFile::replaced));
  // Exactly the bytes present at the move: nothing was added afterwards and nothing was cut away.
  EXPECT_EQ(std::filesystem::file_size(installed), 5000u);
}

}  // namespace
