/*
 * Exercises the model store end to end: digests, error texts, downloads over HTTP from a loopback
 * server, and installs copied from a local folder. Most tests build on one fixture that scripts
 * the server's answers, plants whole or partial files in a store folder, runs download() and then
 * looks at the result, the requests the server saw and what lies on disk. A file passes through a
 * ".partial" neighbour before it gets its final name, and files are taken in the order charset,
 * detector, recogniser. Several tests rely on that order by installing the earlier files first.
 */
#include "ocr/OCRModelStore.h"

#include "platform/FileDigest.h"
#include "platform/ProcessStarter.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/PlantedFile.h"
#include "ocr/tests/StoreTestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ocr {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// OCRModelStoreError and not in the unnamed one below. Without it a failed comparison would print
// the error as raw bytes.
void PrintTo(const OCRModelStoreError& error, std::ostream* out) {
  *out << "kind " << static_cast<int>(error.kind) << " (" << error.message() << ")";
  if (!error.path.empty()) *out << " path " << error.path;
}

namespace {

using platform::testing::LoopbackHttpServer;
using testing::StoreTestFolder;
using Answer = LoopbackHttpServer::Answer;
using Step = LoopbackHttpServer::Step;
using Kind = OCRModelStoreError::Kind;
using ::testing::HasSubstr;

// Deterministic bytes that differ from file to file.
std::string makeBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // The arithmetic is unsigned and wraps, so the same size and seed give the same bytes on each
  // run and platform.
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte of the state, because the low bits of such a generator repeat after short
    // periods.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Uses the store's own sha256, so the digests in the test models are only as good as that
// function. The known-digest test below checks it against fixed values. The content goes through a
// temporary file because the function reads from a path.
std::string digestOf(const std::string& content) {
  StoreTestFolder folder;
  const fs::path file = folder.path() / "content";
  StoreTestFolder::writeText(file, content);
  return OCRModelStore::sha256(file).value();
}

// Records every progress value; safe to share with the downloading thread.
class ProgressLog {
 public:
  // The callback holds a pointer to this log, so the log must outlive the download that calls it.
  OCRModelStore::Progress callback() {
    return [this](double fraction) {
      std::lock_guard lock(mutex_);
      values_.push_back(fraction);
    };
  }
  std::vector<double> values() const {
    // Hands out a copy made under the lock, so a caller can walk the values while a download still
    // adds to them.
    std::lock_guard lock(mutex_);
    return values_;
  }
  // Values stay within [0, 1] and never go back.
  void expectSound() const {
    // Starting at 0 makes a negative first value fail too. Equal neighbours are accepted, and an
    // empty log passes, so tests that need a value check for one separately.
    double last = 0;
    for (double v : values()) {
      EXPECT_GE(v, last);
      EXPECT_LE(v, 1.0);
      last = v;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
};

TEST(OCRModelStoreDigest, MatchesKnownDigests) {
  struct Case {
    const char* what;
    std::string content;
    const char* digest;
  };
  // Three full pieces of 1 MiB and 7 bytes more, 3145735 in all, so that the last read is a short
  // one.
  const std::size_t threeMiB = 3 * 1048576 + 7;
  std::string digits;
  while (digits.size() < threeMiB) digits += "0123456789";
  // The loop adds ten characters at a time and overshoots, so the tail is cut to the exact length
  // the digest was taken for.
  digits.resize(threeMiB);
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"exactly one piece", std::string(1048576, 'a'),
       "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
      {"several pieces and a bit", digits,
       "5fb239d74d660366f975581d439eea006a636230ab67fd5dca7a9ea95c9b7bb3"},
  };
  StoreTestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder.path() / "input";
    StoreTestFolder::writeText(file, c.content);
    EXPECT_EQ(OCRModelStore::sha256(file), c.digest);
    // The same fed in uneven pieces, as a copy digests what passes through it.
    platform::Sha256Stream stream;
    // The pieces grow as 1, 4, 13, 40 and so on, which keeps their ends off block boundaries. The
    // offset moves by the old piece before the piece grows, and the last piece is clamped to what
    // is left: "abc" goes in as "a" and then "bc". Empty content makes no update call at all, so
    // finish() alone must give the digest of nothing.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.content.data());
    for (std::size_t at = 0, piece = 1; at < c.content.size(); at += piece, piece = piece * 3 + 1)
      stream.update(std::span(bytes + at, std::min(piece, c.content.size() - at)));
    const auto streamed = stream.finish();
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(platform::lowerHex(*streamed), c.digest);
  }
  // A file that cannot be opened is an error and not the digest of empty content, and the system's
  // own reason must reach the message.
  const auto missing = OCRModelStore::sha256(folder.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::fileSystem);
  EXPECT_NE(missing.error().message().find("No such file"), std::string::npos);
}

TEST(OCRModelStoreError, DescribesItselfWithFixedSentences) {
  struct Case {
    OCRModelStoreError error;
    const char* message;
  };
  // The texts are compared in full because they are shown to the user as they stand. Status 0 has
  // a row to show that the number is printed even when it is no real HTTP status.
  const Case cases[] = {
      {OCRModelStoreError::badResponse(404),
       "The download was refused (error 404). Try again in a little while."},
      {OCRModelStoreError::badResponse(0),
       "The download was refused (error 0). Try again in a little while."},
      {OCRModelStoreError::checksumMismatch("word-det/det.onnx"),
       "The downloaded file didn't match the published one, so it was removed. Try again."},
      {OCRModelStoreError::incomplete("word-det/det.onnx"),
       "The download stopped early. Check the connection and try again; it picks up where it "
       "left off."},
      {OCRModelStoreError::unreachable(),
       "Couldn't reach the download server. Check the connection, and if a firewall asked about "
       "Hovra, allow it. Then try again."},
      // A local copy speaks of a file, and names it.
      {OCRModelStoreError::localFileMissing("word-det/det.onnx"),
       "The model file word-det/det.onnx is missing from the application folder. Reinstalling "
       "Hovra puts it back."},
      {OCRModelStoreError::localFileNotPublished("word-det/det.onnx"),
       "The model file word-det/det.onnx in the application folder is not the published file, so "
       "it was not installed. Reinstalling Hovra puts it back."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

// A small model served by the loopback server, laid out like the catalog's:
// a character list, a detector and a recogniser, the first two shared.
class OCRModelDownload : public ::testing::Test {
 protected:
  // These paths are relative and serve three ends: the key into content_, the path asked of the
  // server after a slash, and the place inside the store folder.
  static constexpr const char* kCharset = "charset.txt";
  static constexpr const char* kDetector = "det/det.onnx";
  static constexpr const char* kRecognizer = "rec/rec.onnx";
  static constexpr const char* kOtherRecognizer = "rec/other.onnx";

  // The contents have to be filled in before the server and the models, since both are built from
  // them: a model's sizes and digests are computed from these bytes. Each file has its own seed
  // and size, so one landing in another's place is noticed.
  OCRModelDownload() {
    content_[kCharset] = makeBytes(300, 1);
    content_[kDetector] = makeBytes(64 * 1024 + 13, 2);
    content_[kRecognizer] = makeBytes(256 * 1024 + 5, 3);
    content_[kOtherRecognizer] = makeBytes(96 * 1024 + 1, 4);
    serveAll(server);
    model = makeModel("big", kRecognizer);
    other = makeModel("small", kOtherRecognizer);
  }

  // Every file served whole by `to`.
  void serveAll(LoopbackHttpServer& to) {
    // Tests script a path again to replace the answer given here.
    for (const auto& [path, body] : content_) to.script("/" + path, {Step::serve(body)});
  }

  OCRModelFile fileFor(const std::string& path) {
    // The size and the digest come from the same bytes the server sends. An unknown path would be
    // added to the map as empty content, so pass one of the four constants.
    return {path, static_cast<std::int64_t>(content_[path].size()), digestOf(content_[path])};
  }

  OCRModel makeModel(const std::string& id, const std::string& recognizer) {
    // The detector and the charset are the same for each model made here, which is what the tests
    // on shared files depend on.
    return OCRModel{.id = id,
                    .name = id,
                    .summary = "A test model.",
                    .detector = fileFor(kDetector),
                    .recognizer = fileFor(recognizer),
                    .charset = fileFor(kCharset),
                    .detectorThreshold = 0.4f,
                    .detectorUnclipRatio = 1.3f};
  }

  OCRModelStore storeWith(std::chrono::milliseconds idleTimeout = 10s) {
    // The loopback server speaks plain HTTP, which the store refuses unless told otherwise.
    return OCRModelStore(folder.path() / "store", {.baseURL = server.baseURL(),
                                                   .idleTimeout = idleTimeout,
                                                   .allowPlainHTTP = true});
  }

  const std::string& content(const std::string& path) { return content_[path]; }
  // This and the helpers below go by the current value of store. A test that assigns a new store
  // therefore moves them to that store's folder, and must do so before it plants or checks files.
  fs::path installedPath(const std::string& path) { return store.url(path); }
  fs::path partialPath(const std::string& path) { return store.url(path + ".partial"); }
  void install(const std::string& path) { StoreTestFolder::writeText(installedPath(path), content(path)); }
  // Writes a true beginning of the content, so that a resumed download can still end with the
  // right digest.
  void writePartial(const std::string& path, std::size_t size) {
    StoreTestFolder::writeText(partialPath(path), content(path).substr(0, size));
  }
  void expectInstalledIntact(const OCRModel& m) {
    // isInstalled() goes by size, so the bytes are compared as well. A partial file still lying
    // beside an installed one counts as a failure.
    EXPECT_TRUE(store.isInstalled(m));
    for (const OCRModelFile& file : m.files()) {
      EXPECT_EQ(StoreTestFolder::readText(installedPath(file.path)), content(file.path)) << file.path;
      EXPECT_FALSE(fs::exists(partialPath(file.path))) << file.path;
    }
  }

  // The order of these members matters: store is initialised from the server's address and the
  // folder's path, so both have to be declared before it.
  LoopbackHttpServer server;
  StoreTestFolder folder;
  OCRModelStore store = storeWith();
  OCRModel model;
  OCRModel other;
  ProgressLog progress;

 private:
  std::map<std::string, std::string> content_;
};

TEST_F(OCRModelDownload, FetchesMissingFilesInOrderAndInstallsThem) {
  // With the detector in place, two requests must be left, the charset before the recogniser.
  // Neither may carry a range, as there is no partial file to go on from.
  install(kDetector);
  const auto result = store.download(model, progress.callback());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  expectInstalledIntact(model);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/charset.txt");
  EXPECT_EQ(requests[1].path, "/rec/rec.onnx");
  EXPECT_EQ(requests[0].range, std::nullopt);
  EXPECT_EQ(requests[1].range, std::nullopt);

  progress.expectSound();
  ASSERT_FALSE(progress.values().empty());
  EXPECT_EQ(progress.values().back(), 1.0);
}

TEST_F(OCRModelDownload, InstalledModelMakesNoRequestAndReportsDoneOnce) {
  // Sizes decide; the contents are not checked again.
  for (const OCRModelFile& file : model.files())
    StoreTestFolder::writeSized(installedPath(file.path), file.bytes);
  // The planted files have the right sizes but not the published bytes, so a store that hashed
  // them again would want to fetch all three.
  EXPECT_EQ(store.bytesToFetch(model), 0);
  ASSERT_TRUE(store.download(model, progress.callback()).has_value());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(progress.values(), std::vector<double>{1.0});
}

TEST_F(OCRModelDownload, ResumesAPartialFileOrStartsOverWhenTheServerSendsItAll) {
  // 200 KiB is 204800 bytes, which is the offset in the range expected below. Against the
  // recogniser's 262149 bytes it makes a fraction of about 0.78.
  const std::size_t kept = 200 * 1024;
  const double keptFraction = static_cast<double>(kept) / content(kRecognizer).size();
  struct Case {
    const char* what;
    Answer answer;
    bool firstValueCountsKeptBytes;
  };
  for (const Case& c : {Case{"206 appends", Answer::serve, true},
                        Case{"200 starts over", Answer::ignoreRange, false}}) {
    SCOPED_TRACE(c.what);
    StoreTestFolder caseFolder;
    // Each case gets an empty store folder, while the server and its list of requests carry over.
    // That is why the checks look at the last request and not at the count.
    store = OCRModelStore(caseFolder.path(), {.baseURL = server.baseURL(), .allowPlainHTTP = true});
    server.script("/rec/rec.onnx", {Step::make(c.answer, content(kRecognizer))});
    install(kCharset);
    install(kDetector);
    writePartial(kRecognizer, kept);
    ProgressLog log;

    const auto result = store.download(model, log.callback());
    ASSERT_TRUE(result.has_value()) << result.error().message();
    expectInstalledIntact(model);
    const auto requests = server.requestsFor("/rec/rec.onnx");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().range, "bytes=204800-");
    log.expectSound();
    ASSERT_GE(log.values().size(), 2u);
    // If the kept bytes count, the first value already lies above 0.78. If the server sends the
    // whole file, the kept bytes are dropped and progress begins lower, so that it need not fall
    // back later.
    EXPECT_EQ(log.values().front() > keptFraction, c.firstValueCountsKeptBytes);
    EXPECT_EQ(log.values().back(), 1.0);
  }
}

TEST_F(OCRModelDownload, PartialFileAsLargeAsTheFileIsDiscardedFirst) {
  // The charset is 300 bytes long, so the partial file is once exactly as large and once 10 bytes
  // larger. Neither leaves anything to ask for, and the missing range shows that the file was
  // fetched from its start.
  for (std::size_t extra : {0u, 10u}) {
    SCOPED_TRACE(extra);
    StoreTestFolder caseFolder;
    store = OCRModelStore(caseFolder.path(), {.baseURL = server.baseURL(), .allowPlainHTTP = true});
    // The server is shared by both cases, so requests are counted from here.
    const std::size_t before = server.requestsFor("/charset.txt").size();
    StoreTestFolder::writeText(partialPath(kCharset), std::string(300 + extra, 'z'));

    ASSERT_TRUE(store.download(model, {}).has_value());
    expectInstalledIntact(model);
    const auto requests = server.requestsFor("/charset.txt");
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().range, std::nullopt);
  }
}

TEST_F(OCRModelDownload, RefusedAnswerKeepsThePartialFileAndStopsTheModel) {
  server.script("/det/det.onnx", {Step::refuse(404)});
  // The partial file makes the store ask for the rest from byte 1000, and it is this range request
  // that gets the 404.
  writePartial(kDetector, 1000);

  const auto result = store.download(model, progress.callback());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), OCRModelStoreError::badResponse(404));
  EXPECT_NE(result.error().message().find("(error 404)"), std::string::npos);
  EXPECT_EQ(server.requestsFor("/det/det.onnx").back().range, "bytes=1000-");

  // Earlier files stay installed, the refused one is as it was, later ones are not tried.
  EXPECT_TRUE(store.hasFile(model.charset));
  EXPECT_EQ(StoreTestFolder::readText(partialPath(kDetector)), content(kDetector).substr(0, 1000));
  EXPECT_FALSE(fs::exists(installedPath(kDetector)));
  EXPECT_TRUE(server.requestsFor("/rec/rec.onnx").empty());
  // Reaching 1.0 means the whole model is in place, so a failed download must stay below it.
  for (double v : progress.values()) EXPECT_LT(v, 1.0);
}

TEST_F(OCRModelDownload, WrongContentIsDeletedAndTheInstalledFileKept) {
  std::string tampered = content(kCharset);
  // Flipping one bit keeps the length, so the size check passes and the digest alone can tell the
  // difference.
  tampered[7] ^= 0x20;
  server.script("/charset.txt", {Step::serve(tampered)});
  // Its size is not the published one, so the store does not take the charset as installed and
  // does fetch it. The old file may be replaced only after the digest matches, which never happens
  // here.
  StoreTestFolder::writeText(installedPath(kCharset), "an older, shorter file");

  const auto result = store.download(model, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), OCRModelStoreError::checksumMismatch(kCharset));
  EXPECT_FALSE(fs::exists(partialPath(kCharset)));
  EXPECT_EQ(StoreTestFolder::readText(installedPath(kCharset)), "an older, shorter file");
}

TEST_F(OCRModelDownload, InterruptedTransferIsResumedByTheNextDownload) {
  struct Case {
    const char* what;
    Answer answer;
    OCRModelStoreError error;
  };
  // 40 KiB is 40960 bytes: the length of the partial file after the first attempt and the start of
  // the range in the second.
  const std::size_t cut = 40 * 1024;
  const Case cases[] = {
      {"a body that ends short", Answer::shortBody, OCRModelStoreError::incomplete(kRecognizer)},
      {"a dropped connection", Answer::drop, OCRModelStoreError::unreachable()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreTestFolder caseFolder;
    store = OCRModelStore(caseFolder.path(), {.baseURL = server.baseURL(), .allowPlainHTTP = true});
    install(kCharset);
    install(kDetector);
    // The steps answer successive requests: the first breaks off after the cut, the second serves
    // the content and honours the range.
    server.script("/rec/rec.onnx", {Step::make(c.answer, content(kRecognizer), cut),
                                    Step::serve(content(kRecognizer))});

    const auto first = store.download(model, {});
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), c.error);
    // What arrived before the break has to be on disk to the byte, or the resumed file would fail
    // its digest.
    EXPECT_EQ(StoreTestFolder::readText(partialPath(kRecognizer)), content(kRecognizer).substr(0, cut));

    const auto second = store.download(model, {});
    ASSERT_TRUE(second.has_value()) << second.error().message();
    expectInstalledIntact(model);
    EXPECT_EQ(server.requestsFor("/rec/rec.onnx").back().range, "bytes=40960-");
  }
}

TEST_F(OCRModelDownload, OversizedAnswerStopsBeforeOutgrowingTheFile) {
  // The answer is 64 KiB longer than the 300 bytes the model promises. The store must stop on its
  // own account and not write down whatever a server sends.
  const std::string tooLong = content(kCharset) + std::string(64 * 1024, 'x');
  server.script("/charset.txt", {Step::serve(tooLong)});
  const auto result = store.download(model, progress.callback());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), OCRModelStoreError::incomplete(kCharset));
  // A partial file that was removed counts as 0 and passes; one that was kept may hold at most the
  // 300 published bytes.
  EXPECT_LE(OCRModelStore::fileSize(partialPath(kCharset)).value_or(0), 300);
  progress.expectSound();
}

TEST_F(OCRModelDownload, SilenceAndMissingServersAreUnreachable) {
  // A port nobody listens on.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind() picks a free one, which getsockname() then reads back.
  // Once the socket is closed nothing listens there, and a connection is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  struct Case {
    const char* what;
    std::string base;
    // The answer for the detector, or none where the request never reaches the test server. The
    // number after it is how many bytes of the detector must be left in the partial file.
    std::optional<Step> detector;
    std::size_t partialAfter;
  };
  const Case cases[] = {
      {"connection refused", closedPort, std::nullopt, 0},
      {"no such host", "http://nothing.invalid/", std::nullopt, 0},
      {"silent before the body", server.baseURL(),
       Step::pause(content(kDetector), 0), 0},
      {"silent mid-body", server.baseURL(),
       Step::pause(content(kDetector), 5000), 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreTestFolder caseFolder;
    // The short idle timeout ends the two silent cases after 150 ms. The charset is installed
    // beforehand so that the detector is the first file asked for. The name ending in ".invalid"
    // is reserved and does not resolve.
    store = OCRModelStore(caseFolder.path(),
                          {.baseURL = c.base, .idleTimeout = 150ms, .allowPlainHTTP = true});
    install(kCharset);
    if (c.detector) server.script("/det/det.onnx", {*c.detector});
    const auto result = store.download(model, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), OCRModelStoreError::unreachable());
    EXPECT_EQ(OCRModelStore::fileSize(partialPath(kDetector)).value_or(0),
              static_cast<std::int64_t>(c.partialAfter));
  }
}

TEST_F(OCRModelDownload, StopRequestCancelsAtOnceAndKeepsWhatArrived) {
  server.script("/det/det.onnx",
                {Step::pause(content(kDetector), 20000)});
  // The detector follows the 300 bytes of the charset, so 20000 of its bytes make 20300 for the
  // model. The callback compares with half a byte less, because turning the fraction back into
  // bytes may land slightly under the whole number.
  std::stop_source stop;
  std::vector<double> values;
  const auto result = store.download(
      model,
      [&](double fraction) {
        values.push_back(fraction);
        // Stop once the detector's first bytes are in; the server then holds the rest.
        if (fraction * static_cast<double>(model.totalBytes()) > 300 + 20000 - 0.5)
          stop.request_stop();
      },
      stop.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::cancelled);
  // The server holds back the rest, so exactly the 20000 bytes sent must be on disk, ready for a
  // later resume.
  EXPECT_EQ(StoreTestFolder::readText(partialPath(kDetector)), content(kDetector).substr(0, 20000));
  for (double v : values) EXPECT_LT(v, 1.0);

  // A stop already requested fetches nothing.
  StoreTestFolder other;
  const OCRModelStore fresh(other.path(), {.baseURL = server.baseURL(), .allowPlainHTTP = true});
  const std::size_t before = server.requests().size();
  // The same stop source is used again. It stays in the requested state, so the store has to look
  // at the token before its first request.
  EXPECT_EQ(fresh.download(model, {}, stop.get_token()).error().kind, Kind::cancelled);
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(OCRModelDownload, FollowsRedirects) {
  server.script("/rec/rec.onnx", {Step::redirect("/mirror/rec.onnx")});
  server.script("/mirror/rec.onnx", {Step::serve(content(kRecognizer))});
  // The range has to survive the redirect. If the mirror were asked without it, the checks on
  // content would still pass after a fresh start, so the last line looks at the request itself.
  writePartial(kRecognizer, 1234);
  const auto result = store.download(model, {});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  expectInstalledIntact(model);
  EXPECT_EQ(server.requestsFor("/mirror/rec.onnx").back().range, "bytes=1234-");
}

TEST_F(OCRModelDownload, ModelsSharingFilesDownloadTogether) {
  // The shared detector is held mid-way until both downloads have had time to
  // reach it; without per-file serialisation both would write its partial
  // file, also when the second store names the folder through a link.
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "second store through a link" : "one store");
    // A server for each case, so the request counts at the end start from zero.
    LoopbackHttpServer caseServer;
    serveAll(caseServer);
    caseServer.script("/det/det.onnx", {Step::pause(content(kDetector), 1000)});
    StoreTestFolder caseFolder;
    const fs::path real = caseFolder.path() / "store";
    fs::create_directories(real);
    fs::create_directory_symlink(real, caseFolder.path() / "link");
    const OCRModelStore::DownloadSettings settings{.baseURL = caseServer.baseURL(),
                                                   .allowPlainHTTP = true};
    store = OCRModelStore(real, settings);
    const OCRModelStore second(throughLink ? caseFolder.path() / "link" : real, settings);

    // A default expected holds success, so these results mean something only after the threads
    // have written them and been joined.
    std::expected<void, OCRModelStoreError> first, next;
    ProgressLog firstLog, secondLog;
    std::thread a([&] { first = store.download(model, firstLog.callback()); });
    std::thread b([&] { next = second.download(other, secondLog.callback()); });
    caseServer.waitForRequests("/det/det.onnx", 1);
    // Gives the second download time to reach the shared file. If it comes later than that the
    // test still passes, as it then finds the file installed.
    std::this_thread::sleep_for(30ms);
    caseServer.resume("/det/det.onnx");
    a.join();
    b.join();

    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(next.has_value()) << next.error().message();
    expectInstalledIntact(model);
    expectInstalledIntact(other);
    // One request for each shared file shows that the second download waited and then found the
    // file in place. The recognisers differ, so they are not counted here.
    EXPECT_EQ(caseServer.requestsFor("/charset.txt").size(), 1u);
    EXPECT_EQ(caseServer.requestsFor("/det/det.onnx").size(), 1u);
    for (const ProgressLog* log : {&firstLog, &secondLog}) {
      log->expectSound();
      EXPECT_EQ(log->values().back(), 1.0);
    }
  }
}

// Whether process `pid` has `file` open.
bool holdsOpen(platform::ProcessID pid, const fs::path& file) {
  // Linux lists a process's open files as links under /proc. If the process is gone or the list
  // cannot be read, the loop has no entries and the answer is false. A descriptor closed in
  // between gives an empty link, which does not match.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code readError;
    if (fs::read_symlink(entry.path(), readError) == file) return true;
  }
  return false;
}

TEST_F(OCRModelDownload, TwoProcessesFetchEachFileOnceAndInstallItWhole) {
  // This process holds the detector's transfer mid-way while another process
  // downloads the same model into the same folder. Without a lock between
  // processes the other resumes the same partial file and installs it, and
  // this one's rest lands in the installed file.
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "the other names the folder through a link" : "one folder");
    LoopbackHttpServer caseServer;
    serveAll(caseServer);
    // The second step is for a store that fails to wait: its request is answered instead of
    // hanging, and the count of requests then fails the test.
    caseServer.script("/det/det.onnx",
                      {Step::pause(content(kDetector), 1000), Step::serve(content(kDetector))});
    StoreTestFolder caseFolder;
    // Made canonical because the links under /proc show resolved paths, and holdsOpen() compares
    // them with the lock file's path as they are written.
    const fs::path real = fs::canonical(caseFolder.path()) / "store";
    fs::create_directories(real);
    fs::create_directory_symlink(real, caseFolder.path() / "link");
    store = OCRModelStore(real, {.baseURL = caseServer.baseURL(), .allowPlainHTTP = true});

    std::expected<void, OCRModelStoreError> mine;
    std::thread here([&] { mine = store.download(model, {}); });
    caseServer.waitForRequests("/det/det.onnx", 1);

    const fs::path resultFile = caseFolder.path() / "result";
    // The helper takes the store folder, the server's address and the file for its result,
    // followed by path, size and digest for each of the three files. It is given the link or the
    // real folder, while this process uses the real one in both cases.
    std::vector<std::string> arguments = {
        (throughLink ? caseFolder.path() / "link" : real).string(), caseServer.baseURL(),
        resultFile.string()};
    for (const OCRModelFile& file : model.files()) {
      arguments.insert(arguments.end(), {file.path, std::to_string(file.bytes), file.sha256});
    }
    platform::PosixProcessStarter starter;
    auto otherProcess = starter.start(HOVRA_DOWNLOAD_HELPER, arguments);
    ASSERT_TRUE(otherProcess.has_value()) << otherProcess.error();

    // Until the other process waits for the detector, or asks for it itself.
    const fs::path lockFile = real / "det" / "det.onnx.lock";
    // Without a limit a helper that died early would keep the loop going for good. After it the
    // test goes on, and the checks below tell what went wrong.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!holdsOpen((*otherProcess)->processID(), lockFile) &&
           caseServer.requestsFor("/det/det.onnx").size() < 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // Resumed only once the other process is known to be waiting, or to have asked for the file
    // itself, so the two really do overlap.
    caseServer.resume("/det/det.onnx");
    here.join();
    const int status = (*otherProcess)->waitForExit();

    ASSERT_TRUE(mine.has_value()) << mine.error().message();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(StoreTestFolder::readText(resultFile), "installed");
    expectInstalledIntact(model);
    for (const OCRModelFile& file : model.files())
      EXPECT_EQ(caseServer.requestsFor("/" + file.path).size(), 1u) << file.path;
    // The lock file is there just for the transfer; the process that finishes last must not leave
    // it behind.
    EXPECT_FALSE(fs::exists(lockFile));
  }
}

TEST_F(OCRModelDownload, AnythingButAPlainFileAtThePartialPathIsLeftAlone) {
  using platform::testing::PlantedFile;
  struct Case {
    PlantedFile::Kind kind;
    const char* said;  // in the message
  };
  const Case cases[] = {
      {PlantedFile::Kind::linkInside, "symbolic link"},
      {PlantedFile::Kind::linkOutside, "symbolic link"},
      {PlantedFile::Kind::danglingLink, "symbolic link"},
      {PlantedFile::Kind::hardLink, "other names"},
      {PlantedFile::Kind::fifo, "FIFO"},
      {PlantedFile::Kind::folder, "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PlantedFile::name(c.kind));
    StoreTestFolder caseFolder;
    // The error's path is compared as text further down, so the folder is spelt without links from
    // the start.
    store = OCRModelStore(fs::canonical(caseFolder.path()) / "store",
                          {.baseURL = server.baseURL(), .allowPlainHTTP = true});
    const fs::path outside = caseFolder.path() / "outside";
    // Planted after the store is assigned, since the partial path depends on it. The outside file
    // is what the links lead to, and its content is noted so that a write through a link would
    // show.
    const PlantedFile planted(c.kind, partialPath(kDetector), outside);
    const auto outsideBefore = PlantedFile::contents(outside);
    const std::size_t detectorRequests = server.requestsFor("/det/det.onnx").size();

    // Should opening wait on the FIFO, a reader set free here ends the wait.
    auto pending = std::async(std::launch::async, [&] { return store.download(model, {}); });
    if (pending.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the download hangs";
      ::close(::open(partialPath(kDetector).c_str(), O_RDWR | O_NONBLOCK));
    }
    const auto result = pending.get();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::fileSystem);
    EXPECT_EQ(result.error().path, partialPath(kDetector).string());
    EXPECT_THAT(result.error().message(), HasSubstr(c.said));
    // The check comes before the request: nothing is asked of the server for a file that has no
    // usable place to go.
    EXPECT_EQ(server.requestsFor("/det/det.onnx").size(), detectorRequests);
    EXPECT_TRUE(planted.stillThere());
    EXPECT_TRUE(planted.besideUnchanged());
    EXPECT_EQ(PlantedFile::contents(outside), outsideBefore);
    // The file before it is installed; the one after it is not tried.
    EXPECT_TRUE(store.hasFile(model.charset));
    EXPECT_FALSE(fs::exists(installedPath(kRecognizer)));
  }
}

TEST_F(OCRModelDownload, AServerThatTricklesEndsAsUnreachable) {
  // A byte every 20 ms is never silence, but far below 1 KiB/s: the 300
  // bytes would take 6 s.
  server.script("/charset.txt", {Step::trickle(content(kCharset), 1, 20ms)});
  // At 50 bytes a second about 15 arrive in the 300 ms window, where 1024 a second would bring
  // some 307. The idle timeout is left at 10 s so that it cannot be what ends the transfer.
  store = OCRModelStore(folder.path() / "trickled",
                        {.baseURL = server.baseURL(),
                         .idleTimeout = 10s,
                         .minimumRate = {.bytesPerSecond = 1024, .window = 300ms},
                         .allowPlainHTTP = true});
  const auto result = store.download(model, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), OCRModelStoreError::unreachable());
  // What came is kept for the next attempt.
  const std::string kept = StoreTestFolder::readText(partialPath(kCharset));
  EXPECT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), content(kCharset).size());
  // The kept bytes must be a true beginning of the file, since the next attempt goes on from their
  // end.
  EXPECT_EQ(kept, content(kCharset).substr(0, kept.size()));
}

TEST_F(OCRModelDownload, ARedirectWithoutAPlaceIsRefusedWithItsStatus) {
  // An empty target leaves nowhere to go, so the redirect is reported like any other refusal, with
  // its own status of 302.
  server.script("/det/det.onnx", {Step::redirect("")});
  const auto result = store.download(model, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), OCRModelStoreError::badResponse(302));
  EXPECT_THAT(result.error().message(), HasSubstr("(error 302)"));
}

TEST_F(OCRModelDownload, LocalFileErrorsReachTheCaller) {
  // The store folder lies under a plain file, so its folders cannot be made.
  StoreTestFolder::writeText(folder.path() / "blocker", "x");
  const OCRModelStore blocked(folder.path() / "blocker" / "store",
                              {.baseURL = server.baseURL(), .allowPlainHTTP = true});
  const auto noFolder = blocked.download(model, {});
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_EQ(noFolder.error().kind, Kind::fileSystem);
  // The folders are made before the first request, so a store that cannot be written to costs no
  // transfer.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OCRModelDownload, PlainHttpIsRefusedUnlessAllowed) {
  // The settings leave allowPlainHTTP out, so this also pins its default. The refusal is a
  // transfer error and comes before anything is sent.
  const OCRModelStore httpsOnly(folder.path() / "strict", {.baseURL = server.baseURL()});
  const auto result = httpsOnly.download(model, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::transfer);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OCRModelDownload, RefusesWithoutAnAddressOrADigest) {
  OCRModel undigested = model;
  // The recogniser is the last file in order, yet neither the charset nor the detector may be
  // fetched. The digests of the whole model are therefore checked before any work starts, and not
  // even the store folder is created.
  undigested.recognizer.sha256.clear();
  const auto noDigest = store.download(undigested, {});
  ASSERT_FALSE(noDigest.has_value());
  EXPECT_EQ(noDigest.error().kind, Kind::notConfigured);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(store.directory()));

}

// A copy of the repository in a local folder, read through file: addresses
// as the build's own copy in the application folder is.
class OCRModelLocalRepository : public OCRModelDownload {
 protected:
  // Runs after the base fixture's constructor, which has already made the contents and the model.
  // The HTTP server is running too, but the local stores never name it.
  void SetUp() override {
    for (const OCRModelFile& file : model.files())
      StoreTestFolder::writeText(repository() / file.path, content(file.path));
  }
  // The blank in the name is needed: it makes the address differ from the path, so the store has
  // to decode %20 before it opens anything.
  fs::path repository() const { return folder.path() / "published folder"; }
  fs::path published(const std::string& path) const { return repository() / path; }
  // The folder as a file: address, its blank written as %20.
  std::string base() const {
    std::string address = "file://";
    for (char c : repository().string()) address += c == ' ' ? std::string("%20") : std::string(1, c);
    return address + "/";
  }
  // The address always points at repository(), while the allowed folder is the caller's choice, so
  // a test can set the two against each other. The store folder is the same for each call, so what
  // one store installed the next one finds.
  OCRModelStore localStore(fs::path allowed) const {
    return OCRModelStore(folder.path() / "local store", {.baseURL = base(), .localRepository = std::move(allowed)});
  }

  // Runs the download on a thread of its own. Should it still run after a
  // minute (an open waiting on a FIFO), the FIFOs at `fifos` get a writer
  // that sets the open free, and the test fails instead of hanging.
  static std::expected<void, OCRModelStoreError> boundedDownload(const OCRModelStore& store, const OCRModel& m,
                                                                 const std::vector<fs::path>& fifos = {}) {
    // The task refers to the caller's store and model. That is sound because get() below waits for
    // its end before this function returns.
    auto pending = std::async(std::launch::async, [&] { return store.download(m, {}); });
    if (pending.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the install hangs";
      while (pending.wait_for(100ms) != std::future_status::ready)
        for (const fs::path& fifo : fifos) {
          // A non-blocking open for writing fails at once when nobody reads the FIFO, hence the
          // check on the descriptor. When a reader is waiting, it succeeds and sets that reader
          // free. The loop repeats because the download may open the FIFO more than once.
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }
    }
    return pending.get();
  }

  // What a failed copy must leave: no partial file, nothing at all beside
  // where the file was to go, and the files before it installed.
  void expectNothingLeftOf(const OCRModelStore& local, const std::string& path) {
    // symlink_status looks at the entry itself, so a dangling link left behind counts as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(local.url(path + ".partial"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(local.url(path))));
    // Any entry in the folder fails, a lock file included. The path must therefore have a folder
    // to itself, as the recogniser has with rec/; a file in the store's root would trip over its
    // installed neighbours.
    const fs::path place = local.url(path).parent_path();
    if (fs::exists(place))
      for (const auto& entry : fs::directory_iterator(place)) ADD_FAILURE() << "left behind: " << entry.path();
  }
};

TEST_F(OCRModelLocalRepository, CopiesTheFolderFilesIntoPlace) {
  const OCRModelStore local = localStore(repository());
  const auto partial = [&](const std::string& path) { return local.url(path + ".partial"); };
  {
    SCOPED_TRACE("a fresh store, with a stale partial file from an earlier attempt");
    // A local copy starts from the beginning. Going on after these 1000 wrong bytes would spoil
    // the digest.
    StoreTestFolder::writeText(partial(kRecognizer), std::string(1000, 'x'));
    ProgressLog log;
    const auto result = local.download(model, log.callback());
    ASSERT_TRUE(result.has_value()) << result.error().message();
    for (const OCRModelFile& file : model.files()) {
      EXPECT_EQ(StoreTestFolder::readText(local.url(file.path)), content(file.path)) << file.path;
      EXPECT_FALSE(fs::exists(partial(file.path)));
    }
    log.expectSound();
    EXPECT_EQ(log.values().back(), 1.0);
    EXPECT_TRUE(server.requests().empty());
  }
  {
    SCOPED_TRACE("a link of the right size in the store is replaced, and what it leads to is untouched");
    const fs::path elsewhere = folder.path() / "elsewhere.onnx";
    // Other bytes of exactly the published size, so a size check that followed the link would take
    // the model as installed.
    const std::string random = makeBytes(content(kRecognizer).size(), 99);
    StoreTestFolder::writeText(elsewhere, random);
    fs::remove(local.url(kRecognizer));
    fs::create_symlink(elsewhere, local.url(kRecognizer));
    EXPECT_FALSE(local.isInstalled(model));
    ASSERT_TRUE(local.download(model, {}).has_value());
    EXPECT_FALSE(fs::is_symlink(local.url(kRecognizer)));
    EXPECT_EQ(StoreTestFolder::readText(local.url(kRecognizer)), content(kRecognizer));
    EXPECT_EQ(StoreTestFolder::readText(elsewhere), random);
    EXPECT_TRUE(local.isInstalled(model));
  }
  {
    SCOPED_TRACE("a stop asked for part-way through a copy");
    fs::remove(local.url(kRecognizer));
    std::stop_source stop;
    // The stop comes with the first progress value, whatever it is. Just the recogniser is missing
    // here, so it is the file being copied.
    const auto result = local.download(model, [&](double) { stop.request_stop(); }, stop.get_token());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), OCRModelStoreError::cancelled());
    // Unlike a stopped HTTP transfer, a stopped copy keeps no partial file.
    EXPECT_FALSE(fs::exists(partial(kRecognizer)));
    EXPECT_FALSE(fs::exists(local.url(kRecognizer)));
  }
}

TEST_F(OCRModelLocalRepository, RefusesWhatIsNotThePublishedFileAndKeepsNothingOfIt) {
  // Each case puts something else in place of the published recogniser.
  const std::string publishedBytes = content(kRecognizer);
  // The hard link and symbolic link cases need a target outside the repository. The path is
  // returned so that the link can be made in the same expression.
  const auto outsideFile = [&](const std::string& bytes) {
    const fs::path outside = folder.path() / "outside" / "rec.onnx";
    StoreTestFolder::writeText(outside, bytes);
    return outside;
  };
  struct Case {
    // The function puts its substitute at the given path, which must be free when it is called.
    const char* what;
    std::function<void(const fs::path& at)> plant;
  };
  const Case cases[] = {
      {"a second name of an outside file of another size",
       [&](const fs::path& at) { fs::create_hard_link(outsideFile(makeBytes(1200 * 1024, 7)), at); }},
      {"a second name of an outside file of the same size",
       [&](const fs::path& at) { fs::create_hard_link(outsideFile(makeBytes(publishedBytes.size(), 7)), at); }},
      {"a second name of an outside file with the published bytes",
       [&](const fs::path& at) { fs::create_hard_link(outsideFile(publishedBytes), at); }},
      {"a file of the same size with other bytes",
       [&](const fs::path& at) { StoreTestFolder::writeText(at, makeBytes(publishedBytes.size(), 7)); }},
      {"a file of another size", [&](const fs::path& at) { StoreTestFolder::writeText(at, publishedBytes + "more"); }},
      {"a symbolic link out of the folder",
       [&](const fs::path& at) { fs::create_symlink(outsideFile(publishedBytes), at); }},
      {"a FIFO", [&](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a folder", [&](const fs::path& at) { fs::create_directory(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreTestFolder caseFolder;
    // A new store for each case, as the charset and the detector get installed before the
    // recogniser is refused. The repository is shared, so the place is cleared both before and
    // after.
    const OCRModelStore local(caseFolder.path() / "store", {.baseURL = base(), .localRepository = repository()});
    const fs::path at = published(kRecognizer);
    fs::remove(at);
    fs::remove_all(folder.path() / "outside");
    c.plant(at);

    const auto result = boundedDownload(local, model, {at});
    ASSERT_FALSE(result.has_value());
    // The eight substitutes end in one and the same error, even the hard link whose bytes are the
    // published ones: what counts is the kind of file as well as its content.
    EXPECT_EQ(result.error(), OCRModelStoreError::localFileNotPublished(kRecognizer)) << result.error().message();
    EXPECT_EQ(result.error().message(),
              "The model file rec/rec.onnx in the application folder is not the published file, so it was not "
              "installed. Reinstalling Hovra puts it back.");
    expectNothingLeftOf(local, kRecognizer);
    // The files before it were copied; the repository is as it was.
    EXPECT_TRUE(local.hasFile(model.charset));
    EXPECT_TRUE(local.hasFile(model.detector));
    EXPECT_EQ(StoreTestFolder::readText(published(kDetector)), content(kDetector));
    // remove_all, because one of the cases leaves a folder here.
    fs::remove_all(at);
  }
}

TEST_F(OCRModelLocalRepository, AFIFOSwappedInNeverHoldsTheCopy) {
  // The published file and a FIFO trade places over and over while the
  // recogniser is installed again and again. Each attempt ends, installed or
  // refused for a missing or unpublished file, and leaves nothing behind.
  const fs::path at = published(kRecognizer);
  const fs::path spareFile = folder.path() / "spare file";
  const fs::path spareFifo = folder.path() / "spare fifo";
  ASSERT_EQ(::mkfifo(spareFifo.c_str(), 0600), 0);
  std::atomic<bool> swapping = true;
  // Each round moves the file away, puts the FIFO in its place and then undoes both. Between two
  // renames the path has no entry at all, which is when an attempt may report the file as missing.
  std::thread swapper([&] {
    std::error_code ignored;
    while (swapping) {
      fs::rename(at, spareFile, ignored);
      fs::rename(spareFifo, at, ignored);
      std::this_thread::yield();
      fs::rename(at, spareFifo, ignored);
      fs::rename(spareFile, at, ignored);
      std::this_thread::yield();
    }
  });
  const OCRModelStore local = localStore(repository());
  std::map<Kind, int> outcomes;
  int installed = 0;
  // Ends at the first failure, so that a broken store does not repeat the same message 200 times
  // or wait a minute in each attempt.
  for (int attempt = 0; attempt < 200 && !::testing::Test::HasFailure(); ++attempt) {
    // Both names are passed because the FIFO may have been moved back to its spare place by the
    // time a stuck open has to be set free.
    const auto result = boundedDownload(local, model, {at, spareFifo});
    if (result) {
      ++installed;
      EXPECT_EQ(StoreTestFolder::readText(local.url(kRecognizer)), content(kRecognizer));
      // Removed so that the next attempt copies again, and so that the check for leftovers holds
      // after a success too.
      fs::remove(local.url(kRecognizer));
    } else {
      ++outcomes[result.error().kind];
      EXPECT_TRUE(result.error() == OCRModelStoreError::localFileNotPublished(kRecognizer) ||
                  result.error() == OCRModelStoreError::localFileMissing(kRecognizer))
          << result.error().message();
    }
    expectNothingLeftOf(local, kRecognizer);
  }
  // The flag has to be cleared before the join, or the thread would never end.
  swapping = false;
  swapper.join();
  // How many attempts fall each way depends on timing, so the counts are recorded and not tested.
  RecordProperty("installed", installed);
  RecordProperty("refused", outcomes[Kind::localFileNotPublished]);
}

TEST_F(OCRModelLocalRepository, ReadsNothingOutsideItsOwnFolder) {
  // A file: address is honoured only inside the one folder the store allows.
  const fs::path elsewhere = folder.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(repository() / "rec");
  // A link inside the folder that leads out of it.
  StoreTestFolder::writeText(elsewhere / "rec.onnx", content(kRecognizer));
  fs::remove(repository() / kRecognizer);
  fs::create_symlink(elsewhere / "rec.onnx", repository() / kRecognizer);
  // The cases build on one another through the shared store folder, so their order matters. The
  // first fails on the charset, before anything is installed. The second copies the charset and
  // the detector and fails on the link.
  struct Case {
    const char* what;
    fs::path allowed;
    OCRModelStoreError error;
  };
  const Case cases[] = {
      {"another folder allowed", elsewhere, OCRModelStoreError::localFileNotPublished(kCharset)},
      {"a link that leads out of the folder", repository(), OCRModelStoreError::localFileNotPublished(kRecognizer)},
      // The two files before it were installed by the case before.
      {"an allowed folder that is not there", folder.path() / "no such folder",
       OCRModelStoreError::localFileMissing(kRecognizer)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OCRModelStore local = localStore(c.allowed);
    const auto result = local.download(model, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error) << result.error().message();
    EXPECT_FALSE(local.isInstalled(model));
  }
  {
    // The link is taken away and nothing put in its place, so the error changes from an
    // unpublished file to a missing one.
    SCOPED_TRACE("a missing file");
    fs::remove(repository() / kRecognizer);
    const OCRModelStore local = localStore(repository());
    const auto result = local.download(model, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), OCRModelStoreError::localFileMissing(kRecognizer)) << result.error().message();
    EXPECT_EQ(result.error().message(),
              "The model file rec/rec.onnx is missing from the application folder. Reinstalling Hovra puts it "
              "back.");
    expectNothingLeftOf(local, kRecognizer);
  }
  {
    SCOPED_TRACE("no folder allowed but the application's own, which this test program has none of");
    // This store has a folder of its own with nothing installed, so the charset, first in order,
    // is the file reported.
    const OCRModelStore local(folder.path() / "plain store", {.baseURL = base()});
    const auto result = local.download(model, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), OCRModelStoreError::localFileMissing(kCharset)) << result.error().message();
  }
}

// The shipped catalog downloads from the build's own copy of the repository,
// which a test program that lies in no application folder does not have.
TEST(OCRModelShippedCatalog, FetchesFromTheApplicationFolderOnly) {
  if (!OCRModelCatalog::repositorySetting().empty()) GTEST_SKIP() << "this build names an HTTPS repository";
  StoreTestFolder folder;
  // No settings are given, so the address and the allowed folder are the defaults the application
  // itself would use.
  const OCRModelStore shipped(folder.path() / "shipped");
  const auto result = shipped.download(OCRModelCatalog::quick(), {});
  ASSERT_FALSE(result.has_value());
  // The charset is the first file in order, so it is the one named as missing.
  EXPECT_EQ(result.error(), OCRModelStoreError::localFileMissing(OCRModelCatalog::quick().charset.path))
      << result.error().message();
  EXPECT_FALSE(shipped.isInstalled(OCRModelCatalog::quick()));
}

}  // namespace
}  // namespace ocr
