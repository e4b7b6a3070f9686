// Autostart: the preference file decides, and the login entry follows it.

#include "cmd/quillary/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>

#include "cmd/quillary/desktop_wiring.h"
#include "platform/autostart.h"
#include "runtime/file.h"
#include "runtime/log.h"

namespace quillary::cmd {
namespace {

namespace fs = std::filesystem;

// Each test gets a temporary folder with a random name. XDG_CONFIG_HOME points into it, so the
// login entry is written there, and log lines go to a capture sink. The destructor restores both
// and deletes the folder.
class Autostart : public ::testing::Test {
 protected:
  Autostart() : saved_logger_(runtime::logger()) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("autostart-test-" + std::to_string(rd()) + std::to_string(rd()));
    root = dir / "state";
    // The space in "My Apps" checks that the path is quoted in the entry's Exec line.
    exe = dir / "My Apps" / "quillary";
    fs::create_directories(root);
    // A value set earlier is kept so the destructor can put it back, or unset the variable if
    // there was none.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    runtime::set_logger(runtime::Logger(log));
  }
  ~Autostart() override {
    runtime::set_logger(saved_logger_);
    if (saved_xdg_) {
      ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Where the entry lands under the redirected config folder; its name is not the program's name.
  fs::path entry() const { return dir / "xdg" / "autostart" / "solvantis.desktop"; }
  void writePreference(const std::string& text) {
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "autostart", std::ios::binary) << text;
  }
  std::string preference() const {
    auto text = runtime::read_file(root / "config" / "autostart");
    return text ? *text : "<missing>";
  }
  // Joins every captured line, so an empty result means nothing was logged.
  std::string logged() const {
    std::string all;
    for (const auto& l : log->lines()) all += l;
    return all;
  }

  fs::path dir;
  fs::path root;
  fs::path exe;
  std::shared_ptr<runtime::CaptureSink> log = std::make_shared<runtime::CaptureSink>();

 private:
  runtime::Logger saved_logger_;
  std::optional<std::string> saved_xdg_;
};

// Only the exact text "off" turns autostart off. A trailing newline, another case, a leading space
// or an empty file all count as on.
TEST_F(Autostart, PreferenceIsOffOnlyForExactlyOff) {
  struct Case {
    std::optional<std::string> content;
    bool wanted;
  } cases[] = {{std::nullopt, true}, {"off", false}, {"off\n", true}, {"on", true},
               {"OFF", true},        {"", true},     {" off", true}};
  for (const auto& c : cases) {
    std::error_code ec;
    // Clearing the folder on each pass makes the missing case truly missing.
    fs::remove_all(root / "config", ec);
    if (c.content) writePreference(*c.content);
    EXPECT_EQ(autostartWanted(root), c.wanted) << (c.content ? *c.content : "<missing>");
  }
}

// With no preference file and a program outside any build tree, autostart is both offered and
// enabled.
TEST_F(Autostart, FreshStateIsOnAndSyncWritesTheEntryWithTheQuotedPath) {
  EXPECT_EQ(autostartState(root, exe), std::make_pair(true, true));
  syncAutostart(root, exe);
  auto text = runtime::read_file(entry());
  ASSERT_TRUE(text) << logged();
  EXPECT_NE(text->find("\nExec=\"" + exe.string() + "\" --autostart\n"), std::string::npos) << *text;
  EXPECT_EQ(*text, platform::autostartEntryText(exe));
  EXPECT_EQ(logged(), "");
}

TEST_F(Autostart, SwitchingStoresThePreferenceAndFollowsWithTheEntry) {
  // setAutostart returns the requested state. Turning it off also writes "off" and leaves no
  // entry.
  EXPECT_FALSE(setAutostart(root, exe, false));
  EXPECT_EQ(preference(), "off");
  EXPECT_FALSE(fs::exists(entry()));
  // Turning off what was never on touches nothing worth a word.
  EXPECT_EQ(logged(), "");

  EXPECT_TRUE(toggleAutostart(root, exe));
  EXPECT_EQ(preference(), "on");
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_EQ(autostartState(root, exe), std::make_pair(true, true));

  EXPECT_FALSE(toggleAutostart(root, exe));
  EXPECT_EQ(preference(), "off");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(autostartState(root, exe), std::make_pair(true, false));
}

// A regular file at xdg/autostart makes opening the entry fail. The preference is still stored and
// true is still returned.
TEST_F(Autostart, AnEntryFolderThatIsAFileIsWarnedAboutAndTheRequestStillAnswered) {
  fs::create_directories(dir / "xdg");
  std::ofstream(dir / "xdg" / "autostart") << "not a folder";
  EXPECT_TRUE(setAutostart(root, exe, true));
  EXPECT_EQ(preference(), "on");
  EXPECT_NE(logged().find("自启注册表键打开失败"), std::string::npos) << logged();
}

TEST_F(Autostart, UnwritablePreferenceIsWarnedAndTheRequestStillAnswered) {
  // A file named config blocks the folder, so the write fails; the requested false still comes
  // back.
  std::ofstream(root / "config") << "a file where the folder belongs";
  EXPECT_FALSE(setAutostart(root, exe, false));
  EXPECT_NE(logged().find("自启偏好写入失败"), std::string::npos) << logged();
}

TEST_F(Autostart, BuildTreeProgramsAreNeverRegistered) {
  fs::path build = dir / "build";
  fs::create_directories(build / "cmd" / "quillary");
  std::ofstream(build / "CMakeCache.txt") << "";
  fs::path built = build / "cmd" / "quillary" / "quillary";
  EXPECT_TRUE(inBuildCache(built));
  EXPECT_FALSE(inBuildCache(exe));
  // Not offered, yet the preference still reads as wanted.
  EXPECT_EQ(autostartState(root, built), std::make_pair(false, true));
  syncAutostart(root, built);
  EXPECT_FALSE(fs::exists(entry()));
  // The warning names the refused program under the exe key.
  EXPECT_NE(logged().find("exe=" + built.string()), std::string::npos) << logged();
  // This very test program was built in a build tree.
  EXPECT_TRUE(inBuildCache(fs::read_symlink("/proc/self/exe")));
}

// The tray menu gets its autostart query from bindDesktopActions, and the mark it shows reflects
// the entry on disk, not the preference.
TEST_F(Autostart, TheMenusMarkShowsTheEntryThatIsRegistered) {
  TrayOptions menu;
  bindDesktopActions(menu);
  // Wanted but never written for a build-tree program: no mark, and no switch to flip.
  fs::path build = dir / "build";
  fs::create_directories(build / "bin");
  std::ofstream(build / "CMakeCache.txt") << "";
  fs::path built = build / "bin" / "quillary";
  EXPECT_TRUE(setAutostart(root, built, true));
  ASSERT_FALSE(fs::exists(entry()));
  auto shown = menu.autostartShown(built.string());
  EXPECT_FALSE(shown.offered);
  EXPECT_FALSE(shown.registered);
  // An installed program: the mark follows the entry written for it.
  EXPECT_TRUE(setAutostart(root, exe, true));
  shown = menu.autostartShown(exe.string());
  EXPECT_TRUE(shown.offered);
  EXPECT_TRUE(shown.registered);
  // An entry left by another copy of the program is not this one's.
  EXPECT_FALSE(menu.autostartShown((dir / "elsewhere" / "quillary").string()).registered);
  EXPECT_FALSE(setAutostart(root, exe, false));
  EXPECT_FALSE(menu.autostartShown(exe.string()).registered);
}

TEST_F(Autostart, RemoveDeletesAnExistingEntryAndIgnoresAMissingOne) {
  syncAutostart(root, exe);
  ASSERT_TRUE(fs::exists(entry()));
  removeAutostart();
  EXPECT_FALSE(fs::exists(entry()));
  // Removing an entry that is already gone logs nothing.
  removeAutostart();
  EXPECT_EQ(logged(), "");
}

// "/a/bc" is not under "/a/b" because the paths are compared by component; "..b" is a plain name,
// not a parent step; a relative path is never under an absolute folder.
TEST(UnderDir, ComparesPathsLexically) {
  struct Case {
    const char* path;
    const char* folder;
    bool under;
  } cases[] = {
      {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b", true}, {"/a/b/", "/a/b", true},
      {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},  {"/a/b/../c", "/a/b", false},
      {"/a/..b/c", "/a", true}, {"rel/x", "/a", false}, {"/x/y", "/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(underDir(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace quillary::cmd
