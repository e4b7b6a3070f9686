// What an MCP server started through a shell leaves running: ended with the server while the
// program runs, and ended at the next start when the program was killed.

#include "mcp/process_groups.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "mcp/manager.h"
#include "runtime/file.h"

namespace quillary::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Scratch {
 public:
  Scratch() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("mcp-groups-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path / "config");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A shell that leaves a sleeper in the server's group, writes its id, then becomes the server.
std::string shellServer(const fs::path& pid_file) {
  return "sleep 1000 & echo $! > '" + pid_file.string() + "'; exec '" + QUILLARY_FAKE_MCP_STDIO + "' serve";
}

// The process the shell left sleeping, held by a process descriptor (its id may be reused once
// it is gone); it goes with the test whatever happens.
class Sleeper {
 public:
  explicit Sleeper(const fs::path& pid_file) {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    if (pid > 0) fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  ~Sleeper() {
    if (fd_ < 0) return;
    ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
    ::close(fd_);
  }
  bool running() const { return fd_ >= 0 && !ends(0ms); }
  // Waits until it has ended (a zombie nobody reaps counts); false after `limit`.
  bool ends(std::chrono::milliseconds limit = 10s) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int fd_ = -1;
};

TEST(ProcessGroups, ClosingAShellStartedServerEndsWhatItStarted) {
  Scratch dir;
  const fs::path pid_file = dir.path / "sleeper.pid";
  Config config;
  config.status_path = (dir.path / "config" / "mcp-status.json").string();
  config.servers["shell"] = ServerConfig{.transport = "stdio", .command = "/bin/sh", .args = {"-c", shellServer(pid_file)}};
  config.stdio_close_grace = 200ms;
  Manager manager(config);
  ASSERT_TRUE(manager.ListTools(Context(), "shell"));
  Sleeper sleeper(pid_file);
  ASSERT_TRUE(sleeper.running());
  EXPECT_TRUE(fs::exists(dir.path / "config" / "mcp-groups.json")) << "a running server's group is recorded";
  ASSERT_TRUE(manager.Close());
  EXPECT_TRUE(sleeper.ends());
  EXPECT_FALSE(fs::exists(dir.path / "config" / "mcp-groups.json"));
}

TEST(ProcessGroups, TheNextStartEndsWhatAKilledRunLeft) {
  Scratch dir;
  const fs::path pid_file = dir.path / "sleeper.pid";
  const std::string status = (dir.path / "config" / "mcp-status.json").string();
  pid_t run = ::fork();
  if (run == 0) {
    ::execl(QUILLARY_MCP_CRASHED_RUN, QUILLARY_MCP_CRASHED_RUN, status.c_str(), shellServer(pid_file).c_str(), nullptr);
    ::_exit(127);
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(run, &wstatus, 0), run);
  ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
  // The server died with its program; what its shell started did not.
  Sleeper sleeper(pid_file);
  ASSERT_TRUE(sleeper.running());

  // The start after the crash, with an unrelated process of the same user in a group of its
  // own: only the crashed run's processes go.
  pid_t unrelated = ::fork();
  if (unrelated == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "1000", nullptr);
    ::_exit(127);
  }
  int unrelated_fd = static_cast<int>(::syscall(SYS_pidfd_open, unrelated, 0));
  Config config;
  config.status_path = status;
  Manager next(config);
  EXPECT_TRUE(sleeper.ends());
  pollfd still{unrelated_fd, POLLIN, 0};
  EXPECT_EQ(::poll(&still, 1, 0), 0) << "an unrelated process was ended";
  EXPECT_FALSE(fs::exists(dir.path / "config" / "mcp-groups.json"));
  ::kill(unrelated, SIGKILL);
  ::waitpid(unrelated, nullptr, 0);
  ::close(unrelated_fd);
}

}  // namespace
}  // namespace quillary::mcp
