#include "platform/linux/XdgAutostartLoginItem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/testing/TestFolder.h"

namespace {

using platform::LoginItemError;
using platform::linux_qt::XdgAutostartLoginItem;
using platform::testing::TestFolder;

constexpr const char* kIdentifier = "com.tavrinlabs.hovra";

XdgAutostartLoginItem itemFor(const TestFolder& config, const std::filesystem::path& program) {
  return XdgAutostartLoginItem(kIdentifier, program, config.path().string(), "/nonexistent-home");
}

TEST(XdgAutostartLoginItem, ProgramPathsOfEveryKindReadBackEqual) {
  const std::vector<std::string> programs = {
      "/opt/Hovra.app/Contents/MacOS/hovra",
      "/home/dana/My Apps/Hovra.app/Contents/MacOS/hovra",
      "/home/dana/\"quoted\"/it's/hovra",
      "/home/dana/$HOME/`date`/hovra",
      "/home/dana/100%/%f %u %%/hovra",
      "/home/dana/back\\slash\\\\/hovra",
      "/home/dana/tab\there/hovra",
      "/home/dana/ עברית /hovra ",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    TestFolder config;
    XdgAutostartLoginItem item = itemFor(config, program);
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    const auto exec = XdgAutostartLoginItem::execValue(program);
    ASSERT_TRUE(exec);
    EXPECT_EQ(XdgAutostartLoginItem::programOf(*exec), program);
    ASSERT_TRUE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(config.path() / "autostart" / "com.tavrinlabs.hovra.desktop"));
  }
}

TEST(XdgAutostartLoginItem, EntryIsWrittenAsDesktopsReadIt) {
  TestFolder config;
  XdgAutostartLoginItem item = itemFor(config, "/a b/\"q\"/$x/`c`/50%/back\\slash/hovra");
  ASSERT_TRUE(item.registerItem());
  const std::string entry = TestFolder::read(config.path() / "autostart" / "com.tavrinlabs.hovra.desktop");
  // Inside the quotes ", `, $ and \ take a backslash and % is doubled; the
  // key file's own escapes then double every backslash.
  EXPECT_EQ(entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Hovra\n"
            "Exec=\"/a b/\\\\\"q\\\\\"/\\\\$x/\\\\`c\\\\`/50%%/back\\\\\\\\slash/hovra\"\n");
}

TEST(XdgAutostartLoginItem, EntryThatWouldNotStartThisProgramReadsOff) {
  const std::string program = "/opt/Hovra.app/Contents/MacOS/hovra";
  struct Case {
    const char* name;
    std::string entry;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"ours", "[Desktop Entry]\nType=Application\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\"\n", true},
      {"unquoted, with an argument", "[Desktop Entry]\nExec = /opt/Hovra.app/Contents/MacOS/hovra --quiet\n", true},
      {"another copy", "[Desktop Entry]\nExec=\"/home/dana/Hovra.app/Contents/MacOS/hovra\"\n", false},
      {"hidden", "[Desktop Entry]\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\"\nHidden=true\n", false},
      {"switched off", "[Desktop Entry]\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\"\nX-GNOME-Autostart-enabled=false\n",
       false},
      {"switched on", "[Desktop Entry]\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\"\nX-GNOME-Autostart-enabled=true\n",
       true},
      {"in another group", "[Desktop Action Open]\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\"\n", false},
      {"hidden in another group",
       "[Desktop Entry]\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\"\n[Other]\nHidden=true\n", true},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
      {"unterminated quote", "[Desktop Entry]\nExec=\"/opt/Hovra.app/Contents/MacOS/hovra\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder config;
    config.write("autostart/com.tavrinlabs.hovra.desktop", c.entry);
    EXPECT_EQ(itemFor(config, program).isEnabled(), c.enabled);
  }
}

// Moved within the applications folder, the application finds its entry
// still naming the old place; it takes the entry over only where nothing is
// left at that place.
TEST(XdgAutostartLoginItem, AnEntryNamingAVanishedProgramFollowsTheMove) {
  struct Case {
    const char* name;
    const char* oldPlace;  // where the entry's program is, under the folder
    bool oldExists;
    const char* extra;     // more lines of the entry
    bool followed;
  };
  const std::vector<Case> cases = {
      {"moved away", "Apps/Old/Hovra.app/Contents/MacOS/hovra", false, "", true},
      {"another copy still there", "Apps/Old/Hovra.app/Contents/MacOS/hovra", true, "", false},
      {"switched off by the user", "Apps/Old/Hovra.app/Contents/MacOS/hovra", false, "Hidden=true\n", false},
      {"already ours", "Apps/New/Hovra.app/Contents/MacOS/hovra", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder config;
    TestFolder apps;
    const std::filesystem::path program = apps.write("Apps/New/Hovra.app/Contents/MacOS/hovra", "#!");
    const std::filesystem::path old = apps.path() / c.oldPlace;
    if (c.oldExists) apps.write(c.oldPlace, "#!");
    const auto exec = XdgAutostartLoginItem::execValue(old);
    ASSERT_TRUE(exec);
    const std::string extra = c.extra;
    const std::filesystem::path entry =
        config.write("autostart/com.tavrinlabs.hovra.desktop",
                     "[Desktop Entry]\nType=Application\nExec=" + *exec + "\n" + extra);
    XdgAutostartLoginItem item = itemFor(config, program);
    EXPECT_EQ(item.followMove(), c.followed);
    const bool ours = std::string(c.oldPlace).starts_with("Apps/New/");
    EXPECT_EQ(item.isEnabled(), c.followed || ours);
    if (!c.followed && !ours) {
      EXPECT_NE(TestFolder::read(entry).find(*exec), std::string::npos) << "the entry was changed";
    }
  }
}

TEST(XdgAutostartLoginItem, NoEntryIsNotMadeByFollowingAMove) {
  TestFolder config;
  XdgAutostartLoginItem item = itemFor(config, "/opt/Hovra.app/Contents/MacOS/hovra");
  EXPECT_FALSE(item.followMove());
  EXPECT_FALSE(std::filesystem::exists(config.path() / "autostart"));
}

TEST(XdgAutostartLoginItem, ConfigFolderComesFromTheEnvironmentAsTheDesktopReadsIt) {
  const std::filesystem::path program = "/opt/hovra";
  const auto file = [&](std::optional<std::string> configHome, std::optional<std::string> home) {
    return XdgAutostartLoginItem(kIdentifier, program, std::move(configHome), std::move(home)).entryFile();
  };
  EXPECT_EQ(file("/c", "/h"), std::filesystem::path("/c/autostart/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file(std::nullopt, "/h"), std::filesystem::path("/h/.config/autostart/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file("", "/h"), std::filesystem::path("/h/.config/autostart/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file("relative", "/h"), std::filesystem::path("/h/.config/autostart/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file(std::nullopt, std::nullopt), std::unexpected(LoginItemError::noConfigFolder));
  XdgAutostartLoginItem nowhere(kIdentifier, program, std::nullopt, std::nullopt);
  EXPECT_EQ(nowhere.registerItem(), std::unexpected(LoginItemError::noConfigFolder));
  EXPECT_FALSE(nowhere.isEnabled());
}

TEST(XdgAutostartLoginItem, ALineBreakInThePathIsRefused) {
  TestFolder config;
  XdgAutostartLoginItem item = itemFor(config, "/opt/two\nlines/hovra");
  EXPECT_EQ(item.registerItem(), std::unexpected(LoginItemError::unsupportedProgram));
  EXPECT_FALSE(std::filesystem::exists(config.path() / "autostart" / "com.tavrinlabs.hovra.desktop"));
}

TEST(XdgAutostartLoginItem, AFolderThatCannotBeWrittenGivesTheError) {
  TestFolder config;
  const std::filesystem::path autostart = config.path() / "autostart";
  std::filesystem::create_directories(autostart);
  ::chmod(config.path().c_str(), 0755);
  ::chmod(autostart.c_str(), 0555);
  // The superuser writes anywhere: the attempt runs as an ordinary user.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    XdgAutostartLoginItem item = itemFor(config, "/opt/hovra");
    const auto result = item.registerItem();
    ::_exit(result ? 0 : 10 + static_cast<int>(result.error()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 10 + static_cast<int>(LoginItemError::cannotWrite));
  EXPECT_TRUE(std::filesystem::is_empty(autostart));
  ::chmod(autostart.c_str(), 0755);
}

}  // namespace

namespace {

TEST(XdgAutostartLoginItem, SomethingElseAtTheEntrysPathIsIgnoredWithALogLineAndLeftInPlace) {
  const struct {
    const char* name;
    void (*make)(const std::filesystem::path& entry);
    const char* says;
    std::filesystem::file_type stays;
  } cases[] = {
      {"a FIFO", [](const std::filesystem::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); },
       " is not a regular file (it is a FIFO)", std::filesystem::file_type::fifo},
      {"a link to /dev/zero", [](const std::filesystem::path& e) { std::filesystem::create_symlink("/dev/zero", e); },
       " is not a regular file (it is a symbolic link to a device)", std::filesystem::file_type::symlink},
      {"a file far too large for an entry",
       [](const std::filesystem::path& e) {
         std::string text = "[Desktop Entry]\nExec=/opt/hovra\n";
         text.append(1024 * 1024, '#');
         std::ofstream(e, std::ios::binary) << text;
       },
       " is larger than 64 KiB", std::filesystem::file_type::regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder config;
    const std::filesystem::path entry = config.path() / "autostart" / "com.tavrinlabs.hovra.desktop";
    std::filesystem::create_directories(entry.parent_path());
    c.make(entry);
    std::vector<std::string> logged;
    platform::logging::setSink([&](platform::LogLevel, std::string_view, std::string_view category,
                                   std::string_view line) { logged.push_back(std::string(category) + ": " + std::string(line)); });
    XdgAutostartLoginItem item = itemFor(config, "/opt/hovra");
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(item.isEnabled());
    platform::logging::useStandardError();
    // Said once, however often the status is asked.
    EXPECT_EQ(logged, std::vector<std::string>{"login item: ignored the autostart entry: " + entry.string() + c.says});
    // Switching it on replaces a file of ours, never someone's FIFO or device.
    const bool ordinary = c.stays == std::filesystem::file_type::regular;
    EXPECT_EQ(item.registerItem().has_value(), ordinary);
    EXPECT_EQ(std::filesystem::symlink_status(entry).type(), c.stays);
    EXPECT_EQ(item.isEnabled(), ordinary);
  }
}

}  // namespace
