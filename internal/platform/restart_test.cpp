/*
 * Checks startDetached with a shell script that reports three things through a FIFO: its working
 * folder, whether a descriptor the test left open is still open in it, and whether it leads its
 * own session. It then checks that starting a missing program fails with a message naming it.
 */
#include "platform/restart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "temp_dir/temp_dir.h"

namespace quillary::platform {
namespace {
namespace fs = std::filesystem;

// Reads what the started program writes into the FIFO, waiting at most 20 s.
std::string readFifo(const fs::path& fifo) {
  // Non-blocking so open does not wait for the script; poll waits up to 20000 ms for each read.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "";
  std::string out;
  char buf[256];
  // The loop ends at the first newline, at end of file after some data, or when poll times out or
  // fails.
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (out.find('\n') != std::string::npos) break;
    } else if (n == 0 && !out.empty()) {
      break;
    }
  }
  ::close(fd);
  return out;
}

TEST(StartDetachedTest, StartsInTheFolderWithoutOurOpenFilesInASessionOfItsOwn) {
  testsupport::TempDir temp("restart-test");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "work");
  fs::path fifo = dir / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without O_CLOEXEC this descriptor survives exec unless startDetached closes it.
  int leaked = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);  // no close-on-exec
  // A descriptor of 3 or above falls in the range that startDetached closes.
  ASSERT_GE(leaked, 3);
  fs::path script = dir / "program";
  // Field 6 of /proc/<pid>/stat is the session id, which equals the shell's pid only when the
  // shell leads its session.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "if [ -e /proc/$$/fd/" << leaked << " ]; then f=leaked; else f=clean; fi\n"
                        << "s=$(cut -d' ' -f6 /proc/$$/stat)\n"
                        << "[ \"$s\" = \"$$\" ] && l=leader || l=member\n"
                        << "echo \"$(pwd) $f $l\" > " << fifo.string() << "\n";
  fs::permissions(script, fs::perms::owner_all);

  // No arguments are passed; the script ignores them anyway.
  ASSERT_TRUE(startDetached(script, dir / "work").has_value());
  // "leader" shows that POSIX_SPAWN_SETSID took effect, and "clean" shows that descriptor `leaked`
  // was closed.
  EXPECT_EQ(readFifo(fifo), (dir / "work").string() + " clean leader\n");
  ::close(leaked);

  // The error must carry the program's path, which ends in "missing".
  auto r = startDetached(dir / "missing", dir);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace quillary::platform
