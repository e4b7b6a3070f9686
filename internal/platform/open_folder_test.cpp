/*
 * Tests openFolder by putting a fake xdg-open script first on PATH; the script writes its argument
 * count and first argument into a FIFO, and the test reads that line back. The same test then
 * points PATH at an empty folder to check that a missing opener is reported by name. Last, it
 * clears DISPLAY and WAYLAND_DISPLAY to check that a missing desktop session is reported. PATH and
 * the display variables are saved first and put back after the later calls, before their
 * assertions run.
 */
#include "platform/open_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace quillary::platform {
namespace {
namespace fs = std::filesystem;

// The first line written into the FIFO, waiting at most 20 s.
std::string firstLine(const fs::path& fifo) {
  // O_NONBLOCK keeps open from waiting for a writer; poll below does the waiting instead, up to
  // 20000 ms for each read.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string out;
  char buf[256];
  while (out.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error ends the loop with what was read so far, so an opener that never
    // runs fails the comparison instead of hanging the test.
    if (::poll(&p, 1, 20000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read of 0 before any data means no writer yet, and the loop polls again; after data it
    // means the writer has closed.
    if (n < 0 || (n == 0 && !out.empty())) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

TEST(OpenFolderTest, HandsTheFolderToTheOpenerAsOneArgumentAndReportsAMissingOpener) {
  // The process id in the name keeps test runs in separate processes from sharing a folder.
  fs::path dir = fs::temp_directory_path() / ("open_folder_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "empty");
  fs::path fifo = dir / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path opener = dir / "bin" / "xdg-open";
  // The script prints "$#|$1", so a folder passed as one argument gives "1|/data/My Papers; ...",
  // while a folder split by a shell would show a count above 1.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > " << fifo.string() << "\n";
  fs::permissions(opener, fs::perms::owner_all);
  // Copied into std::string because a later setenv may change the storage that getenv's pointer
  // refers to.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* old_display = std::getenv("DISPLAY");
  const char* old_wayland = std::getenv("WAYLAND_DISPLAY");
  std::string kept_display = old_display ? old_display : "";
  std::string kept_wayland = old_wayland ? old_wayland : "";
  ::setenv("DISPLAY", ":99", 1);

  // Quotes, blanks and shell characters stay inside the one argument.
  const std::string folder = "/data/My Papers; rm -rf $HOME 'x'";
  ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  auto opened = openFolder(folder);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  EXPECT_EQ(firstLine(fifo), "1|" + folder + "\n");

  ::setenv("PATH", (dir / "empty").c_str(), 1);
  // Only an empty folder is on PATH, so the opener cannot be found.
  auto missing = openFolder(folder);
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("xdg-open"), std::string::npos);

  // No desktop: nothing is started and the caller hears it.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  // The fake opener is on PATH again, so only the missing display variables can cause this
  // failure.
  auto headless = openFolder(folder);
  ::setenv("PATH", old_path.c_str(), 1);
  // Only variables that existed before are set again; ones that were absent stay unset.
  if (old_display) ::setenv("DISPLAY", kept_display.c_str(), 1);
  if (old_wayland) ::setenv("WAYLAND_DISPLAY", kept_wayland.c_str(), 1);
  ASSERT_FALSE(headless.has_value());
  EXPECT_NE(headless.error().message().find("no desktop session"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillary::platform
