/*
 * Tests the installing of a desktop entry and its icons into a data folder, using temporary
 * folders in place of the user's own. install() reports one outcome per file, the entry first and
 * then the icons as 48x48, 128x128, 256x256 and scalable, and the checks by index rely on that
 * order. Typically a test plants something at a target path, installs, and then compares both the
 * outcomes and what is left on disk. Repeated installs go through a new XdgLauncherEntry, so the
 * second has to judge by the files it finds.
 */
#include "platform/linux/XdgLauncherEntry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/DesktopEntry.h"
#include "platform/linux/tests/DesktopValidators.h"
#include "platform/testing/TestFolder.h"

namespace {

using platform::linux_qt::LauncherDescription;
using platform::linux_qt::XdgLauncherEntry;
using platform::testing::TestFolder;
using Kind = XdgLauncherEntry::Outcome::Kind;

const std::string kProgram = "/home/dana/Applications/Hovra.app/Contents/MacOS/hovra";

LauncherDescription description() {
  return {
      .identifier = "com.tavrinlabs.hovra",
      .name = "Hovra",
      .genericName = "Hebrew Translator",
      .comment = "Shows a translation of the Hebrew under the pointer",
      .categories = {"Utility", "Accessibility"},
      .keywords = {"Hebrew", "translate"},
      .startupWMClass = "Hovra",
  };
}

// A data folder to install into, and an icon theme folder to install from
// whose icons hold their own names as their bytes.
struct Desktop {
  TestFolder data;
  TestFolder bundle;

  Desktop() {
    // Gives every pattern in kIconFiles a source picture, so an install has no missing icon unless
    // a test removes one.
    for (const std::string_view pattern : XdgLauncherEntry::kIconFiles) iconSource(pattern);
  }

  void iconSource(std::string_view pattern) {
    std::string name(pattern);
    // Puts the identifier in place of the two characters "{}", so "48x48/apps/{}.png" becomes
    // "48x48/apps/com.tavrinlabs.hovra.png". A pattern without the braces would make replace()
    // throw, as find() then returns npos.
    name.replace(name.find("{}"), 2, "com.tavrinlabs.hovra");
    // The bytes differ for each size, so an icon copied to the wrong size's folder shows up when
    // it is read back.
    bundle.write(std::filesystem::path("hicolor") / name, "picture " + name);
  }

  XdgLauncherEntry entry(const std::string& program = kProgram, LauncherDescription what = description()) const {
    // The data folder is passed as an absolute path, so the home folder given last should not
    // matter; a path that does not exist keeps a mistaken use of it away from the real home.
    return XdgLauncherEntry(std::move(what), program, bundle.path() / "hicolor", data.path().string(), "/nonexistent");
  }
  std::filesystem::path entryFile() const { return data.path() / "applications" / "com.tavrinlabs.hovra.desktop"; }
  std::filesystem::path icon(std::string_view size, std::string_view ending = "png") const {
    return data.path() / "icons" / "hicolor" / size / "apps" / ("com.tavrinlabs.hovra." + std::string(ending));
  }
};

// Drops the files and reasons, so that a whole install can be compared with a list of kinds in one
// check.
std::vector<Kind> kinds(const std::vector<XdgLauncherEntry::Outcome>& outcomes) {
  std::vector<Kind> out;
  for (const auto& outcome : outcomes) out.push_back(outcome.kind);
  return out;
}

// Reads the program back out of the Exec line, undoing its quoting. "(none)" is no path, so an
// Exec that cannot be parsed fails the comparison with a message instead of throwing.
std::string execOf(const std::string& entryText) {
  return platform::linux_qt::desktop_entry::programOf(
             platform::linux_qt::desktop_entry::mainGroup(entryText).at("Exec"))
      .value_or("(none)");
}

TEST(XdgLauncherEntry, WritesTheEntryAndIconsOnceThenFindsThemCurrent) {
  Desktop desktop;
  const auto first = desktop.entry().install();
  // Five outcomes: the entry and its four icons.
  EXPECT_EQ(kinds(first), std::vector<Kind>(5, Kind::written));
  // Asserted, not just expected, because the reads below depend on the file being at this path.
  ASSERT_EQ(first.front().file, desktop.entryFile());

  const std::string text = TestFolder::read(desktop.entryFile());
  const auto keys = platform::linux_qt::desktop_entry::mainGroup(text);
  // The program is quoted even though this path has nothing in it that needs quoting.
  EXPECT_EQ(keys.at("Exec"), "\"" + kProgram + "\"");
  EXPECT_EQ(keys.at("Icon"), "com.tavrinlabs.hovra");
  EXPECT_EQ(keys.at("Categories"), "Utility;Accessibility;");
  EXPECT_EQ(keys.at("StartupWMClass"), "Hovra");
  EXPECT_EQ(keys.at("X-Hovra-Entry").size(), 16u);
  // Masked to the permission bits and compared exactly: the owner can write, everyone can read,
  // and nobody has an execute bit.
  EXPECT_EQ(std::filesystem::status(desktop.entryFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  EXPECT_EQ(TestFolder::read(desktop.icon("48x48")), "picture 48x48/apps/com.tavrinlabs.hovra.png");
  EXPECT_EQ(TestFolder::read(desktop.icon("256x256")), "picture 256x256/apps/com.tavrinlabs.hovra.png");
  EXPECT_EQ(TestFolder::read(desktop.icon("scalable", "svg")), "picture scalable/apps/com.tavrinlabs.hovra.svg");

  EXPECT_EQ(kinds(desktop.entry().install()), std::vector<Kind>(5, Kind::current));
  // "Current" has to mean that the text stayed the same, not just that the outcome said so.
  EXPECT_EQ(TestFolder::read(desktop.entryFile()), text);

  // The validator may give no verdict, and the check is then skipped.
  if (const auto verdict = desktop_testing::validateDesktopEntry(desktop.entryFile())) {
    EXPECT_TRUE(verdict->clean()) << verdict->output << text;
  }
}

// What stands at the entry's path when the application starts, and what it
// does about it.
TEST(XdgLauncherEntry, RewritesOnlyAnEntryOfItsOwnThatIsOutOfDate) {
  // Each text comes from a Desktop that is gone after its statement. It can be compared with files
  // in another Desktop's folder only as long as the entry text does not depend on the data or icon
  // folders.
  const std::string current = *Desktop().entry().entryText();
  const std::string moved = *Desktop().entry("/home/dana/Applications/Old/Hovra.app/Contents/MacOS/hovra").entryText();
  // Same program but another comment, so only the entry's content tells this one from the current
  // entry.
  LauncherDescription older = description();
  older.comment = "An older sentence";
  const std::string olderVersion = *Desktop().entry(kProgram, older).entryText();
  std::string menuEdited = current;
  // Replaces the ten characters of "Name=Hovra" with two lines, as a menu editor might. The
  // entry's own key stays, and the outcome below must be "current", so a user's renaming or hiding
  // survives an install.
  menuEdited.replace(menuEdited.find("Name=Hovra"), 10, "Name=My Hebrew helper\nNoDisplay=true");
  std::string execEdited = current;
  // Puts a wrapper in front of the quoted program. The first word of Exec is now the wrapper,
  // which is what the reason below names.
  execEdited.replace(execEdited.find("Exec="), 5, "Exec=/usr/local/bin/wrapper ");

  struct Case {
    const char* name;
    std::string there;
    Kind kind;
    // Compared with the end of the outcome's reason, because some reasons begin with the path of a
    // temporary folder. An empty string matches any reason.
    std::string reason;
    // Whether the file must end up as the current text; otherwise it must keep the planted bytes
    // exactly.
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {"after a move", moved, Kind::written, "it started /home/dana/Applications/Old/Hovra.app/Contents/MacOS/hovra",
       true},
      {"after an update that changed the entry", olderVersion, Kind::written, "it was written by another version",
       true},
      {"hidden and renamed in a menu editor", menuEdited, Kind::current, "", false},
      {"its Exec changed by hand", execEdited, Kind::written, "it started /usr/local/bin/wrapper", true},
      {"written by hand or by another program",
       "[Desktop Entry]\nType=Application\nName=Hovra (packaged)\nExec=/usr/bin/hovra\n", Kind::leftAlone,
       "/applications/com.tavrinlabs.hovra.desktop was not written by Hovra", false},
      {"our key in another group only", "[Desktop Entry]\nExec=/usr/bin/hovra\n[Other]\nX-Hovra-Entry=1\n",
       Kind::leftAlone, "/applications/com.tavrinlabs.hovra.desktop was not written by Hovra", false},
      {"far too large for an entry", "[Desktop Entry]\n" + std::string(100 * 1024, '#'), Kind::leftAlone,
       "/applications/com.tavrinlabs.hovra.desktop is larger than 64 KiB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop desktop;
    desktop.data.write("applications/com.tavrinlabs.hovra.desktop", c.there);
    // Copied out, since the vector that front() refers into is gone at the end of this statement.
    const XdgLauncherEntry::Outcome outcome = desktop.entry().install().front();
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_TRUE(outcome.reason.ends_with(c.reason)) << outcome.reason;
    EXPECT_EQ(TestFolder::read(desktop.entryFile()), c.rewritten ? current : c.there);
    if (c.rewritten) {
      EXPECT_EQ(execOf(TestFolder::read(desktop.entryFile())), kProgram);
    }
  }
}

TEST(XdgLauncherEntry, NeverFollowsOrReplacesALinkOrSomethingOtherThanAFile) {
  struct Case {
    const char* name;
    // Puts an obstacle at the path `at`; `elsewhere` is an existing file that a link can point to.
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*plant)(const std::filesystem::path& at, const std::filesystem::path& elsewhere);
    std::string says;
    // The file type that must still be at the path after the install.
    std::filesystem::file_type stays;
  };
  const std::vector<Case> cases = {
      {"a link to a file elsewhere",
       [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
         std::filesystem::create_symlink(elsewhere, at);
       },
       " is a symbolic link, which is never followed", std::filesystem::file_type::symlink},
      {"a link to nothing",
       [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
         // A dangling link: a check that follows links would report that nothing is there, and a
         // write through it could create the missing file.
         std::filesystem::create_symlink(elsewhere.parent_path() / "missing", at);
       },
       " is a symbolic link, which is never followed", std::filesystem::file_type::symlink},
      {"a FIFO", [](const std::filesystem::path& at, const std::filesystem::path&) { ::mkfifo(at.c_str(), 0600); },
       " is not a regular file (it is a FIFO)", std::filesystem::file_type::fifo},
      {"a folder",
       [](const std::filesystem::path& at, const std::filesystem::path&) { std::filesystem::create_directory(at); },
       " is not a regular file (it is a folder)", std::filesystem::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop desktop;
    TestFolder elsewhere;
    // Would change if the install wrote through a planted link.
    const std::filesystem::path precious = elsewhere.write("precious.txt", "not to be touched");
    // At the entry's path and at one icon's.
    for (const std::filesystem::path& at : {desktop.entryFile(), desktop.icon("128x128")}) {
      // Neither links, FIFOs nor single folders can be made while the parent folder is missing.
      std::filesystem::create_directories(at.parent_path());
      c.plant(at, precious);
    }
    const auto outcomes = desktop.entry().install();
    // The entry and the 128x128 icon, first and third, are left alone, while the other three files
    // are still written: one obstacle does not stop the rest.
    EXPECT_EQ(kinds(outcomes),
              (std::vector<Kind>{Kind::leftAlone, Kind::written, Kind::leftAlone, Kind::written, Kind::written}));
    EXPECT_EQ(outcomes[0].reason, desktop.entryFile().string() + c.says);
    EXPECT_EQ(outcomes[2].reason, desktop.icon("128x128").string() + c.says);
    // symlink_status() looks at the link itself; status() would follow it and report the target's
    // type.
    EXPECT_EQ(std::filesystem::symlink_status(desktop.entryFile()).type(), c.stays);
    EXPECT_EQ(std::filesystem::symlink_status(desktop.icon("128x128")).type(), c.stays);
    EXPECT_EQ(TestFolder::read(precious), "not to be touched");
  }
}

TEST(XdgLauncherEntry, AnIconOfAnotherPictureIsReplacedAndAMissingOneIsAFailure) {
  Desktop desktop;
  desktop.data.write("icons/hicolor/48x48/apps/com.tavrinlabs.hovra.png", "an older picture");
  // The same bytes that iconSource() gives the 256x256 picture, so this icon must be found current
  // while the 48x48 one is replaced.
  desktop.data.write("icons/hicolor/256x256/apps/com.tavrinlabs.hovra.png",
                     "picture 256x256/apps/com.tavrinlabs.hovra.png");
  // Takes away a source, not a target: only the last outcome fails, and no file may appear in its
  // place.
  std::filesystem::remove(desktop.bundle.path() / "hicolor/scalable/apps/com.tavrinlabs.hovra.svg");
  const auto outcomes = desktop.entry().install();
  EXPECT_EQ(kinds(outcomes),
            (std::vector<Kind>{Kind::written, Kind::written, Kind::written, Kind::current, Kind::failed}));
  EXPECT_EQ(outcomes[1].reason, "it showed another picture");
  EXPECT_EQ(TestFolder::read(desktop.icon("48x48")), "picture 48x48/apps/com.tavrinlabs.hovra.png");
  EXPECT_TRUE(outcomes[4].reason.starts_with("the icon to install: ")) << outcomes[4].reason;
  EXPECT_TRUE(outcomes[4].reason.ends_with(" does not exist")) << outcomes[4].reason;
  EXPECT_FALSE(std::filesystem::exists(desktop.icon("scalable", "svg")));
}

TEST(XdgLauncherEntry, DataFolderComesFromTheEnvironmentAsTheDesktopReadsIt) {
  // Gives the entry path for one pair of values, data home first and home second. Nothing is
  // installed, so the icon source "/b" need not exist.
  const auto file = [](std::optional<std::string> dataHome, std::optional<std::string> home) {
    return XdgLauncherEntry(description(), kProgram, "/b", std::move(dataHome), std::move(home)).entryFile();
  };
  EXPECT_EQ(file("/d", "/h"), std::filesystem::path("/d/applications/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file(std::nullopt, "/h"),
            std::filesystem::path("/h/.local/share/applications/com.tavrinlabs.hovra.desktop"));
  // An empty or relative data home counts as unset, as the XDG base directory rules ask, and falls
  // back to .local/share under the home.
  EXPECT_EQ(file("", "/h"), std::filesystem::path("/h/.local/share/applications/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file("relative", "/h"), std::filesystem::path("/h/.local/share/applications/com.tavrinlabs.hovra.desktop"));
  EXPECT_EQ(file(std::nullopt, std::nullopt), std::nullopt);
  // With no folder to install into, each of the five files is still reported, as failed, so
  // callers can rely on front().
  const auto nowhere = XdgLauncherEntry(description(), kProgram, "/b", std::nullopt, std::nullopt).install();
  EXPECT_EQ(kinds(nowhere), std::vector<Kind>(5, Kind::failed));
  EXPECT_EQ(XdgLauncherEntry(description(), kProgram, "/b", "/d", std::nullopt).iconThemeFolder(),
            std::filesystem::path("/d/icons/hicolor"));
}

// Paths that need quoting and escaping start the program they name, and the
// desktop's own checker accepts the entry.
TEST(XdgLauncherEntry, ProgramPathsOfEveryKindAreWrittenSoTheyReadBack) {
  // Covers spaces, both kinds of quotes, the shell's $ and backquote, the % that starts a field
  // code in Exec, the backslash, and text outside ASCII.
  const std::vector<std::string> programs = {
      "/home/dana/My Apps/Hovra.app/Contents/MacOS/hovra",
      "/home/dana/\"quoted\"/it's/hovra",
      "/home/dana/$HOME/`date`/hovra",
      "/home/dana/100%/%f %u/hovra",
      "/home/dana/back\\slash/hovra",
      "/home/dana/ עברית /hovra",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    Desktop desktop;
    ASSERT_EQ(desktop.entry(program).install().front().kind, Kind::written);
    const std::string text = TestFolder::read(desktop.entryFile());
    EXPECT_EQ(execOf(text), program);
    // Escaping and reading back must agree here too, or the entry would be rewritten at every
    // start.
    EXPECT_EQ(desktop.entry(program).install().front().kind, Kind::current);
    if (const auto verdict = desktop_testing::validateDesktopEntry(desktop.entryFile())) {
      EXPECT_TRUE(verdict->clean()) << verdict->output << text;
    }
  }
  Desktop desktop;
  // A line break would end the Exec line early, so this path is refused and no entry is left
  // behind.
  const auto outcome = desktop.entry("/home/dana/two\nlines/hovra").install().front();
  EXPECT_EQ(outcome.kind, Kind::failed);
  EXPECT_FALSE(std::filesystem::exists(desktop.entryFile()));
}

}  // namespace
