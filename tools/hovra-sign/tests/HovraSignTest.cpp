// hovra-sign run as a process, as the maker runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <clocale>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/update/core/Prepare.h"
#include "app/update/core/tests/TestArchives.h"
#include "app/update/core/tests/UpdateWorkspace.h"
#include "platform/FileDigest.h"
#include "platform/testing/TestFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::testing::TestFolder;
using namespace update_testing;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with `args`, its standard output and error going to files in
// `scratch`, and waits for it.
Outcome runSign(const std::vector<std::string>& args, const fs::path& scratch,
                char* const* environment = environ) {
  const fs::path out = scratch / "stdout";
  const fs::path err = scratch / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {HOVRA_SIGN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, HOVRA_SIGN, &actions, nullptr, argv.data(), environment) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = TestFolder::read(out);
  outcome.err = TestFolder::read(err);
  return outcome;
}

// A failure as the tool reports one: a status other than 0, nothing on
// standard output, one line on standard error.
void expectOneLineFailure(const Outcome& outcome) {
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  ASSERT_FALSE(outcome.err.empty());
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(HovraSign, MakesAKeyAndSignsArchivesThatPreparePasses) {
  UpdateWorkspace space;
  const fs::path keyFile = space.root() / "release-key.pem";

  const Outcome made = runSign({"keygen", keyFile.string()}, space.root());

  ASSERT_EQ(made.status, 0) << made.err;
  struct stat info {};
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(TestFolder::read(keyFile).starts_with("-----BEGIN PRIVATE KEY-----\n"));
  const std::string publicKey = firstLine(made.out);
  EXPECT_EQ(made.out, publicKey + "\n");
  const auto key = decodeUpdateKey(publicKey);
  ASSERT_TRUE(key) << made.out;

  for (const ArchiveFormat format :
       {ArchiveFormat::zip, ArchiveFormat::tarGzip, ArchiveFormat::tarXz}) {
    SCOPED_TRACE(extensionOf(format));
    const fs::path archive = space.archive(format, bundleEntries(7));

    const Outcome signed_ = runSign({"sign", keyFile.string(), archive.string()}, space.root());

    ASSERT_EQ(signed_.status, 0) << signed_.err;
    const auto members = nlohmann::json::parse(signed_.out);
    ASSERT_EQ(members.size(), 3u) << signed_.out;
    Release release;
    release.version = "1.4";
    release.build = 7;
    release.url = "https://example.com/get/hovra/" + archive.filename().string();
    release.sha256 = members.at("sha256").get<std::string>();
    release.size = members.at("size").get<std::int64_t>();
    release.signature = members.at("signature").get<std::string>();
    EXPECT_EQ(release.size, static_cast<std::int64_t>(fs::file_size(archive)));
    const auto bundle =
        prepare(archive, release, space.work(), {.keys = {*key}, .currentBuild = 6});
    EXPECT_TRUE(bundle) << bundle.error().description();

    const Outcome verified =
        runSign({"verify", publicKey, archive.string(), *release.signature}, space.root());
    EXPECT_EQ(verified.status, 0) << verified.err;
  }
}

// Names outside ASCII read as the updater reads them, whatever locale the
// tool is started in: a zip whose names carry the UTF-8 flag signs.
TEST(HovraSign, ReadsNamesOutsideAsciiAsTheUpdaterDoes) {
  UpdateWorkspace space;
  const fs::path keyFile = space.root() / "release-key.pem";
  ASSERT_EQ(runSign({"keygen", keyFile.string()}, space.root()).status, 0);
  std::vector<ArchiveEntry> entries = bundleEntries(7);
  entries.push_back({.name = "Hovra.app/Contents/Resources/", .type = EntryType::folder, .mode = 0755});
  entries.push_back({.name = "Hovra.app/Contents/Resources/\u05E9\u05DC\u05D5\u05DD.txt", .content = "shalom"});
  // Written in a UTF-8 locale, so the zip marks its names as UTF-8.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const fs::path archive = space.archive(ArchiveFormat::zip, entries);
  std::setlocale(LC_CTYPE, before.c_str());

  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::string setting = locale;
    std::string path = "PATH=/usr/bin:/bin";
    char* const environment[] = {setting.data(), path.data(), nullptr};
    const Outcome signed_ = runSign({"sign", keyFile.string(), archive.string()}, space.root(), environment);
    EXPECT_EQ(signed_.status, 0) << signed_.err;
  }
}

TEST(HovraSign, NeverWritesOverAKeyFile) {
  UpdateWorkspace space;
  const fs::path existing = space.write("release-key.pem", "the old key");
  const fs::path link = space.root() / "link.pem";
  fs::create_symlink(space.root() / "elsewhere.pem", link);

  for (const fs::path& keyFile : {existing, link}) {
    SCOPED_TRACE(keyFile.filename().string());
    const Outcome outcome = runSign({"keygen", keyFile.string()}, space.root());
    expectOneLineFailure(outcome);
  }
  EXPECT_EQ(TestFolder::read(existing), "the old key");
  EXPECT_FALSE(fs::exists(space.root() / "elsewhere.pem"));
}

TEST(HovraSign, RefusesToSignWhatTheUpdaterWouldRefuseNamingTheEntryAndWhy) {
  UpdateWorkspace space;
  const fs::path keyFile = space.root() / "release-key.pem";
  ASSERT_EQ(runSign({"keygen", keyFile.string()}, space.root()).status, 0);
  auto with = [](std::vector<ArchiveEntry> entries, const ArchiveEntry& extra) {
    entries.push_back(extra);
    return entries;
  };
  struct Case {
    const char* what;
    ArchiveFormat format;
    std::vector<ArchiveEntry> entries;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {"a parent folder", ArchiveFormat::tarGzip,
       with(bundleEntries(7), {.name = "Hovra.app/../../evil", .content = "x"}),
       "\"Hovra.app/../../evil\" names a parent folder"},
      {"a link out of the bundle", ArchiveFormat::zip,
       with(bundleEntries(7),
            {.name = "Hovra.app/Contents/etc", .type = EntryType::link, .target = "/etc"}),
       "\"Hovra.app/Contents/etc\" is a link to the absolute path \"/etc\""},
      {"a device", ArchiveFormat::tarXz,
       with(bundleEntries(7), {.name = "Hovra.app/null", .type = EntryType::characterDevice}),
       "\"Hovra.app/null\" is a character device"},
      {"no Hovra.app at the top", ArchiveFormat::zip, bundleEntries(7, "Release/Hovra.app"),
       "no Hovra.app"},
      {"another application", ArchiveFormat::zip,
       bundleEntries(7, "Hovra.app", "com.example.other"), "identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = space.archive(c.format, c.entries);

    const Outcome outcome = runSign({"sign", keyFile.string(), archive.string()}, space.root());

    expectOneLineFailure(outcome);
    EXPECT_NE(outcome.err.find(c.mentions), std::string::npos) << outcome.err;
  }
}

TEST(HovraSign, ReportsEveryOtherFailureInOneLine) {
  UpdateWorkspace space;
  const fs::path keyFile = space.root() / "release-key.pem";
  const Outcome made = runSign({"keygen", keyFile.string()}, space.root());
  ASSERT_EQ(made.status, 0);
  const std::string publicKey = firstLine(made.out);
  const Outcome other = runSign({"keygen", (space.root() / "other.pem").string()}, space.root());
  const fs::path archive = space.archive(ArchiveFormat::zip, bundleEntries(7));
  const auto members = nlohmann::json::parse(
      runSign({"sign", keyFile.string(), archive.string()}, space.root()).out);
  const std::string signature = members.at("signature").get<std::string>();
  const fs::path notAKey = space.write("not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
  const fs::path diskImage = space.write("Hovra.dmg", "an image");

  const std::vector<std::vector<std::string>> failures = {
      {},
      {"keygen"},
      {"sign", keyFile.string()},
      {"unknown", "a", "b"},
      {"sign", (space.root() / "missing.pem").string(), archive.string()},
      {"sign", notAKey.string(), archive.string()},
      {"sign", keyFile.string(), diskImage.string()},
      {"sign", keyFile.string(), (space.work() / "missing.zip").string()},
      {"verify", firstLine(other.out), archive.string(), signature},
      {"verify", publicKey, archive.string(), signature.substr(4)},
      {"verify", "not a key", archive.string(), signature},
      {"verify", publicKey, (space.work() / "missing.zip").string(), signature},
  };
  for (const auto& args : failures) {
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    expectOneLineFailure(runSign(args, space.root()));
  }
}

}  // namespace
