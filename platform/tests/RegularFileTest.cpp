/*
 * Runs the regular-file read, the matching check and the atomic write against FIFOs, links,
 * folders, sockets, devices, missing paths and ordinary files, and pins the results and the exact
 * sentences of refusal. The cases that might block are rows of a table: a row's function prepares
 * the entry in a fresh temporary folder, and the read and the check then run on it in a forked
 * child. The child sends its answer back as text through a pipe, so a call that blocks becomes a
 * failed test. The tests of ordinary files, size caps and atomic writes call the functions
 * directly in the test process.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/testing/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::FileReadError;
using platform::testing::TestFolder;
using Kind = FileReadError::Kind;

// What can stand at a path: each makes it in the folder and returns it.
struct Standing {
  const char* name;
  std::function<fs::path(const TestFolder&)> make;
  // The error kind that both the read and the check must report for this entry.
  Kind kind;
  const char* says;  // the end of the sentence
};

// The helpers put what they make at "entry", so a folder can hold one of them at a time. They use
// EXPECT because googletest's ASSERT macros return without a value and so do not compile in a
// function that returns a path.
fs::path fifo(const TestFolder& folder) {
  const fs::path path = folder.path() / "entry";
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

// The target need not exist: a symbolic link can be made to a missing path, which the "link to
// nothing" row relies on.
fs::path linkTo(const TestFolder& folder, const fs::path& target) {
  const fs::path path = folder.path() / "entry";
  fs::create_symlink(target, path);
  return path;
}

// bind() creates the socket's entry in the folder, and the entry stays there after the descriptor
// is closed.
fs::path socketAt(const TestFolder& folder) {
  const fs::path path = folder.path() / "entry";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and one byte less than its room is copied, so the path stays
  // terminated. On Linux sun_path has 108 bytes, so the folder's path must be short enough for the
  // whole to fit in 107.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  return path;
}

// Links are judged by what they lead to: one to a device or a FIFO is refused with both named, and
// one to nothing counts as missing, just like an empty place.
const Standing kNotFiles[] = {
    {"a FIFO without a writer", fifo, Kind::notRegular, " is not a regular file (it is a FIFO)"},
    {"a link to /dev/zero", [](const TestFolder& f) { return linkTo(f, "/dev/zero"); }, Kind::notRegular,
     " is not a regular file (it is a symbolic link to a device)"},
    {"a link to a FIFO",
     [](const TestFolder& f) {
       // The FIFO gets a name of its own, as linkTo() needs "entry" for the link.
       const fs::path target = f.path() / "pipe";
       EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0);
       return linkTo(f, target);
     },
     Kind::notRegular, " is not a regular file (it is a symbolic link to a FIFO)"},
    {"a folder",
     [](const TestFolder& f) {
       fs::create_directory(f.path() / "entry");
       return f.path() / "entry";
     },
     Kind::notRegular, " is not a regular file (it is a folder)"},
    {"a socket", socketAt, Kind::notRegular, " is not a regular file (it is a socket)"},
    {"nothing", [](const TestFolder& f) { return f.path() / "entry"; }, Kind::missing, " does not exist"},
    {"a link to nothing", [](const TestFolder& f) { return linkTo(f, f.path() / "gone"); }, Kind::missing,
     " does not exist"},
};

// What a read and a check of `path` say: "refused: <kind> <message>" or
// "accepted", a line each.
std::string refusalsOf(const fs::path& path) {
  // Generic, because a read yields the content and a check yields a size. Both are reduced to
  // text, which is what can travel through the child's pipe.
  const auto line = [](const auto& result) {
    return result ? std::string("accepted\n")
                  : "refused: " + std::to_string(static_cast<int>(result.error().kind)) + " " +
                        result.error().message + "\n";
  };
  const std::string read = line(platform::readRegularFile(path, platform::kMiB));
  return read + line(platform::checkRegularFile(path, platform::kMiB));
}

// Runs `work` in a child process and hands back what it returned, or nothing
// when the child has not answered within `limit` (it is then killed). A read
// that waits on a FIFO's writer or reads a device's endless stream fails the
// test then, instead of holding it until the test runner gives up.
std::optional<std::string> answerWithin(std::chrono::seconds limit, const std::function<std::string()>& work) {
  int fds[2];
  // A pipe or fork that fails gives the same empty answer as a timeout, so callers see one kind of
  // failure.
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string answer = work();
    std::size_t written = 0;
    // write() may take only part of the answer, so the loop goes on from the first byte not yet
    // sent.
    while (written < answer.size()) {
      const ssize_t n = ::write(fds[1], answer.data() + written, answer.size() - written);
      // _exit() skips destructors and exit handlers, so the child neither cleans up the parent's
      // test folder nor runs the test program's own ending. The status 1 makes the parent discard
      // a partial answer.
      if (n <= 0) ::_exit(1);
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now. If it kept that open, the read below would
  // never see the end of the stream, even after the child had exited.
  if (child < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string answer;
  bool ended = false;
  // A fixed deadline on the steady clock: neither answers that trickle in nor changes to the
  // system time extend the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The time left is cut to whole milliseconds, so less than one counts as none.
    if (left <= 0) break;
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    // A signal only interrupts the wait; the next round works out the time left anew.
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the timeout and a negative value an error of poll() itself. Both leave `ended`
    // false, so the child is killed below.
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // Reading nothing means that the child closed its end, normally by exiting, and the answer
      // is complete.
      ended = true;
    }
  }
  ::close(fds[0]);
  // The kill must come before waitpid(), which would otherwise wait for a child that may never
  // finish.
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that crashed or exited with another status gives no answer, even if some text had
  // arrived.
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

TEST(RegularFile, WhatIsNoRegularFileIsRefusedAtOnceWithASentence) {
  for (const Standing& standing : kNotFiles) {
    SCOPED_TRACE(standing.name);
    // A new folder for each row, since the rows share the name "entry".
    const TestFolder folder;
    const fs::path path = standing.make(folder);
    // Nothing waits on a FIFO's writer or reads a device's endless stream:
    // the answer comes at once, and a limit of seconds leaves room for a
    // loaded machine.
    const auto answer = answerWithin(std::chrono::seconds(20), [&] { return refusalsOf(path); });
    // Must be an ASSERT, because the answer is dereferenced below.
    ASSERT_TRUE(answer) << "the read or the check of " << path << " did not end within 20 s";
    const std::string refusal = "refused: " + std::to_string(static_cast<int>(standing.kind)) + " " +
                                path.string() + standing.says + "\n";
    // The same line is expected twice, first from the read and then from the check. The path in it
    // is the one asked for, so a link is named and not its target.
    EXPECT_EQ(*answer, refusal + refusal);
  }
}

TEST(RegularFile, AReadThatHangsFailsWithinItsLimit) {
  // The limit above ends what never answers; a child blocked in a FIFO's
  // open stands in for a read that waits.
  const TestFolder folder;
  // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here.
  const fs::path path = fifo(folder);
  const auto answer = answerWithin(std::chrono::seconds(1), [&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::close(fd);
    return std::string("opened");
  });
  EXPECT_FALSE(answer);
}

TEST(RegularFile, ADeviceNamedDirectlyIsNeitherOpenedNorRead) {
  const auto read = platform::readRegularFile("/dev/zero", platform::kMiB);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::notRegular);
  // The sentence says "a device" without "a symbolic link to", unlike the table's row that reaches
  // /dev/zero through a link.
  EXPECT_EQ(read.error().message, "/dev/zero is not a regular file (it is a device)");
}

TEST(RegularFile, ReadsARegularFileOrALinkToOneUpToItsCap) {
  const TestFolder folder;
  const fs::path file = folder.write("entry.desktop", "[Desktop Entry]\nExec=x\n");  // 23 bytes
  const fs::path link = folder.path() / "link.desktop";
  fs::create_symlink(file, link);
  for (const fs::path& path : {file, link}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::readRegularFile(path, 23).value(), "[Desktop Entry]\nExec=x\n");
    // The cap is inclusive: 23 bytes pass a cap of 23 and fail one of 22. The check returns the
    // size it found.
    EXPECT_EQ(platform::checkRegularFile(path, 23).value(), 23u);
    const auto over = platform::readRegularFile(path, 22);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Kind::tooLarge);
    EXPECT_EQ(over.error().message, path.string() + " is larger than 22 bytes");
    EXPECT_FALSE(platform::checkRegularFile(path, 22));
  }
  // An empty file fits a cap of 0 and yields an empty text, not an error.
  EXPECT_EQ(platform::readRegularFile(folder.write("empty", ""), 0).value(), "");
}

TEST(RegularFile, AFileLargerThanItSaysStopsAtTheCap) {
  // /proc files say they hold nothing and then give more: the cap holds for
  // what is read, not only for the size the file claims.
  const auto read = platform::readRegularFile("/proc/self/status", 16);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::tooLarge);
  EXPECT_EQ(read.error().message, "/proc/self/status is larger than 16 bytes");
}

TEST(RegularFile, CapsAreWrittenInTheirLargestWholeUnit) {
  // 4 MiB is also a whole number of KiB, but the larger unit wins. 1536 bytes are one and a half
  // KiB, so they stay in bytes.
  EXPECT_EQ(platform::byteCountText(4 * platform::kMiB), "4 MiB");
  EXPECT_EQ(platform::byteCountText(64 * platform::kKiB), "64 KiB");
  EXPECT_EQ(platform::byteCountText(1536), "1536 bytes");
  EXPECT_EQ(platform::byteCountText(1), "1 byte");
}

TEST(AtomicFile, AFifoOrADeviceAtTheTargetIsRefusedAndLeftInPlace) {
  const struct {
    const char* name;
    std::function<fs::path(const TestFolder&)> make;
    const char* says;
    // The type the entry must still have after the refused write, as lstat() reports it.
    mode_t type;
  } cases[] = {
      {"a FIFO", fifo, " is not a regular file (it is a FIFO)", S_IFIFO},
      {"a link to /dev/null", [](const TestFolder& f) { return linkTo(f, "/dev/null"); },
       " is not a regular file (it is a symbolic link to a device)", S_IFLNK},
      {"a folder",
       [](const TestFolder& f) {
         fs::create_directory(f.path() / "entry");
         return f.path() / "entry";
       },
       " is not a regular file (it is a folder)", S_IFDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestFolder folder;
    const fs::path path = c.make(folder);
    const auto written = platform::writeFileAtomically(path, "picture");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), path.string() + c.says);
    struct stat st {};
    // lstat() does not follow links, so the link to /dev/null must itself still be there and not
    // have been replaced by a file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    // Nothing was left beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

TEST(AtomicFile, ARegularFileIsReplacedAndANewOneGetsItsMode) {
  const TestFolder folder;
  const fs::path old = folder.write("old.png", "before");
  ASSERT_TRUE(platform::writeFileAtomically(old, "after"));
  EXPECT_EQ(TestFolder::read(old), "after");

  const fs::path fresh = folder.path() / "new.png";
  ASSERT_TRUE(platform::writeFileAtomically(fresh, "picture", 0644));
  EXPECT_EQ(TestFolder::read(fresh), "picture");
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
  const fs::path secret = folder.path() / "defaults.json";
  // Without a mode argument a new file can be read and written by its owner only.
  ASSERT_TRUE(platform::writeFileAtomically(secret, "{}"));
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
}

}  // namespace
