// A child program dies with the process that started it, however that process ends.

#include "platform/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quillary::platform {
namespace {
namespace fs = std::filesystem;

// True once `pid` has exited, waiting at most `limit` for it.
bool exits(pid_t pid, std::chrono::milliseconds limit) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  bool gone = ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  ::close(fd);
  return gone;
}

TEST(ChildProcess, DiesWithTheProgramThatStartedItEvenWhenKilled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a fresh copy of this test program, which names the file after us.
  auto pidFile = [](pid_t test) { return fs::temp_directory_path() / ("child-process-test-" + std::to_string(test)); };
  // The program: a worker that has ended since started a server that never reads its input,
  // then the program is killed, as by kill -9 or a crash, with no chance to clean up.
  EXPECT_EXIT(
      {
        std::unique_ptr<ChildProcess> child;
        std::thread([&] {
          auto started = ChildProcess::Start({.program = "sleep", .args = {"600"}, .env = {"PATH=/usr/bin:/bin"}});
          if (started) child = std::move(*started);
        }).join();
        if (!child) ::_exit(3);
        std::ofstream(pidFile(::getppid())) << child->pid();
        ::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  pid_t pid = 0;
  std::ifstream(pidFile(::getpid())) >> pid;
  fs::remove(pidFile(::getpid()));
  ASSERT_GT(pid, 0);
  bool gone = exits(pid, std::chrono::seconds(20));
  if (!gone) ::kill(pid, SIGKILL);
  EXPECT_TRUE(gone) << "the server outlived the program";
}

}  // namespace
}  // namespace quillary::platform
