#include "platform/linux/ProcApplicationIdentity.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessStarter.h"
#include "platform/linux/x11/X11ActiveApplications.h"
#include "platform/testing/TestFolder.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::ApplicationIdentity;
using platform::ProcessID;
using platform::linux_qt::isElectronExecutable;
using platform::linux_qt::launchedDesktopEntry;
using platform::linux_qt::procApplicationIdentity;
using platform::linux_qt::procExecutable;
using platform::linux_qt::X11ActiveApplications;
using platform::testing::TestFolder;

TEST(LaunchedDesktopEntry, CountsOnlyForTheProcessTheLauncherStarted) {
  struct Case {
    const char* name;
    std::string environment;
    std::optional<std::string> entry;
  };
  const std::vector<Case> cases = {
      {"started from the entry",
       "HOME=/home/u\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
       "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s,
       "chromium"},
      {"a flatpak's reverse-DNS id, variables in the other order, no closing NUL",
       "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0GIO_LAUNCHED_DESKTOP_FILE="
       "/var/lib/flatpak/exports/share/applications/org.chromium.Chromium.desktop"s,
       "org.chromium.Chromium"},
      {"inherited from the terminal that started it",
       "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/xfce4-terminal.desktop\0"
       "GIO_LAUNCHED_DESKTOP_FILE_PID=17\0"s,
       std::nullopt},
      {"no process named", "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"s, std::nullopt},
      {"a prefix of the process id is not it",
       "GIO_LAUNCHED_DESKTOP_FILE=/a/chromium.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=424\0"s, std::nullopt},
      {"not a desktop entry",
       "GIO_LAUNCHED_DESKTOP_FILE=/tmp/notes.txt\0GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s, std::nullopt},
      {"a longer name sharing the prefix is another variable",
       "GIO_LAUNCHED_DESKTOP_FILE_X=/a/b.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s, std::nullopt},
      {"empty environment (not ours to read)", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launchedDesktopEntry(c.environment, 4242), c.entry) << c.name;
  }
}

TEST(IsElectronExecutable, KnowsElectronByItsArchiveOrAppFolderBesideIt) {
  TestFolder folder;
  folder.write("packed/resources/app.asar", "archive");
  folder.write("packed/chat", "");
  folder.write("unpacked/resources/app/package.json", "{}");
  folder.write("unpacked/notes", "");
  folder.write("plain/resources/icons/chat.png", "");
  folder.write("plain/editor", "");
  folder.write("folder/resources/app.asar/inside", "");  // a folder by that name is no archive

  EXPECT_TRUE(isElectronExecutable(folder.path() / "packed" / "chat"));
  EXPECT_TRUE(isElectronExecutable(folder.path() / "unpacked" / "notes"));
  EXPECT_TRUE(isElectronExecutable("/usr/lib/electron37/electron"));
  EXPECT_FALSE(isElectronExecutable(folder.path() / "plain" / "editor"));
  EXPECT_FALSE(isElectronExecutable(folder.path() / "folder" / "chat"));
  EXPECT_FALSE(isElectronExecutable("/usr/bin/mousepad"));
}

// A copy of sleep laid out as an Electron application, started through a
// shell that names it as launched from a desktop entry and then becomes it.
struct LaunchedApplication {
  explicit LaunchedApplication(const std::filesystem::path& executable) {
    const std::vector<std::string> arguments = {
        "-c", "export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; "
              "export GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/com.example.Chat.desktop; "
              "exec \"$0\" 600",
        executable.string()};
    auto started = platform::PosixProcessStarter().start("/bin/sh", arguments);
    if (started) process = std::move(*started);
  }
  ~LaunchedApplication() {
    if (!process) return;
    ::kill(process->processID(), SIGKILL);
    process->waitForExit();
  }
  std::unique_ptr<platform::StartedProcess> process;
};

TEST(ProcApplicationIdentity, ReadsARunningProcess) {
  TestFolder folder;
  folder.write("chat/resources/app.asar", "archive");
  const std::filesystem::path executable = folder.path() / "chat" / "chat-desktop";
  std::filesystem::copy_file("/usr/bin/sleep", executable);
  LaunchedApplication application(executable);
  ASSERT_TRUE(application.process);

  // The shell becomes the program soon after it starts: look for a generous while.
  std::optional<ApplicationIdentity> identity;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    identity = procApplicationIdentity(application.process->processID());
    if (identity && identity->executable == "chat-desktop") break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (ApplicationIdentity{"chat-desktop", "com.example.Chat", true}));

  // This test program was started from no desktop entry.
  const auto self = procApplicationIdentity(platform::currentProcessID());
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->executable.empty());
  EXPECT_FALSE(self->electron);

  EXPECT_FALSE(procApplicationIdentity(0));
  EXPECT_FALSE(procApplicationIdentity(-5));
}

// An update replaces the executable while the program runs: /proc then
// names it "<path> (deleted)", and the program must still be known by its
// own file name.
TEST(ProcApplicationIdentity, AnExecutableReplacedWhileRunningKeepsItsName) {
  TestFolder folder;
  const std::filesystem::path executable = folder.path() / "chromium";
  std::filesystem::copy_file("/usr/bin/sleep", executable);
  LaunchedApplication application(executable);
  ASSERT_TRUE(application.process);
  const ProcessID process = application.process->processID();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && procExecutable(process) != executable) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(procExecutable(process), executable);

  // As a package manager installs: the new file takes the old one's place.
  folder.write("chromium.new", "");
  std::filesystem::rename(folder.path() / "chromium.new", executable);
  ASSERT_TRUE(std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe").string().ends_with(
      " (deleted)"));

  EXPECT_EQ(procExecutable(process), executable);
  EXPECT_EQ(X11ActiveApplications::applicationIDOf(process), "chromium");
  const auto identity = procApplicationIdentity(process);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->executable, "chromium");

  EXPECT_FALSE(procExecutable(0));
  EXPECT_EQ(X11ActiveApplications::applicationIDOf(0), "");
}

}  // namespace
