// The login entry: where it lives, what it says, and paths that must stay one argument.

#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>

#include "runtime/file.h"

namespace quillary::platform {
namespace {

namespace fs = std::filesystem;

// Characters such as ', ; and & are left as they are, because the double quotes already keep them
// inside one argument.
TEST(QuoteExecArgument, KeepsAnyPathOneArgument) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/quillary", R"("/usr/bin/quillary")"},
      {"/opt/My Apps/quillary", R"("/opt/My Apps/quillary")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b", R"("/a\\`b")"},
      {"/a$HOME", R"("/a\\$HOME")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/q", R"("/100%%/q")"},
      {"/a\nb", R"("/a\nb")"},
      {"/a'b;c&d", R"("/a'b;c&d")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteExecArgument(c.arg), c.quoted) << c.arg;
}

class AutostartEntryTest : public ::testing::Test {
 protected:
  AutostartEntryTest() {
    std::random_device rd;
    // Two random numbers make the folder name unlikely to clash with another run's folder.
    dir = fs::temp_directory_path() / ("autostart-entry-test-" + std::to_string(rd()) + std::to_string(rd()));
    // The old value is kept so that the destructor can put the environment back as it was.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  // The variable is restored before the folder is removed, and remove_all takes an error_code so
  // that a missing folder cannot throw.
  ~AutostartEntryTest() override {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::optional<std::string> saved_;
};

TEST_F(AutostartEntryTest, SetWritesTheEntryAndRemoveTakesItAway) {
  auto opened = AutostartEntry::Open(true);
  ASSERT_TRUE(opened) << opened.error().message();
  // The path follows from the XDG_CONFIG_HOME value set in the fixture's constructor.
  EXPECT_EQ(opened->file(), dir / "autostart" / "solvantis.desktop");
  ASSERT_TRUE(opened->Set("/opt/So Lv/quillary"));
  auto text = runtime::read_file(opened->file());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nName=Solvantis\nExec=\"/opt/So Lv/quillary\" --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(opened->Remove());
  EXPECT_FALSE(fs::exists(opened->file()));
  // The file was unlinked above, so this call goes through the ENOENT branch.
  EXPECT_TRUE(opened->Remove()) << "a missing entry counts as removed";
}

TEST_F(AutostartEntryTest, OpenWithoutCreateLeavesAMissingFolderAlone) {
  auto opened = AutostartEntry::Open(false);
  ASSERT_TRUE(opened);
  // Open(false) must not create the folder, yet Remove still succeeds because the file is missing.
  EXPECT_FALSE(fs::exists(dir / "autostart"));
  EXPECT_TRUE(opened->Remove());
}

TEST_F(AutostartEntryTest, AFileInPlaceOfTheFolderFailsToOpen) {
  // A regular file named autostart stands where the folder should be.
  fs::create_directories(dir);
  std::ofstream(dir / "autostart") << "x";
  EXPECT_FALSE(AutostartEntry::Open(false));
  // With create set, the open fails either in create_directories or at the not-a-folder check.
  EXPECT_FALSE(AutostartEntry::Open(true));
}

}  // namespace
}  // namespace quillary::platform
