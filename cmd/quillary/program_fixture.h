#pragma once
// The real quillary program started as a child process for its tests: a state folder, a home
// and ephemeral ports of its own, the log read from its standard error.
// QUILLARY_PROGRAM names the program; the including test target defines it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "loopback/free_port.h"

namespace quillary::cmd::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }
constexpr fs::perms kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kOwnerFolder = fs::perms::owner_all;

// One run of the program. Its standard error (the log in console mode) is collected by a thread
// so the child never blocks on a full pipe.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& cwd,
          const fs::path& program = QUILLARY_PROGRAM) {
    int pipefd[2];
    EXPECT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(pipefd[1], STDERR_FILENO);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDIN_FILENO);
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv, envp;
      for (auto& a : argv_s) argv.push_back(a.data());
      for (auto& e : env_s) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    reader_ = std::thread([this, fd = pipefd[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mu_);
        log_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(mu_);
      eof_ = true;
      cv_.notify_all();
    });
  }
  ~Program() {
    if (!exited_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      wait(30s);
    }
    if (reader_.joinable()) reader_.join();
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  // True once the log holds `text`; false when the program's log ended or the time ran out first.
  bool waitForLog(const std::string& text, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return log_.find(text) != std::string::npos || eof_; }) &&
           log_.find(text) != std::string::npos;
  }
  // True once the log holds `text` `n` times.
  bool waitForLogCount(const std::string& text, std::size_t n, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu_);
    auto count = [&] {
      std::size_t found = 0;
      for (auto at = log_.find(text); at != std::string::npos; at = log_.find(text, at + 1)) ++found;
      return found;
    };
    return cv_.wait_for(lock, limit, [&] { return count() >= n || eof_; }) && count() >= n;
  }
  std::string log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // The exit code, or -1 when the program did not end within `limit` (or ended by a signal).
  int wait(std::chrono::seconds limit = 60s) {
    if (exited_) return code_;
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return code_;
  }
  // The signal that ended the program once wait() saw it end; 0 when it exited.
  int killedBy() const { return signal_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool exited_ = false;
  int code_ = -1;
  int signal_ = 0;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string log_;
  bool eof_ = false;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillary_program_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    port_ = testsupport::unusedLoopbackPort();
    env_ = {{"PATH", "/usr/bin:/bin"},
            {"HOME", (dir_ / "home").string()},
            {"PAPER_STATE_ROOT", state().string()},
            {"QUILLARY_CONSOLE", "1"},
            {"PAPER_UPDATE_FORCE", "0"},
            {"PAPER_PORT", std::to_string(port_)},
            {"PAPER_RAG_SERVICE_URL", "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())},
            // The start-up probe of the account service stays on this machine.
            {"PAPER_ACCOUNT_SERVER_URL", "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())}};
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path state() const { return dir_ / "state"; }
  std::unique_ptr<Program> start(std::vector<std::string> args = {}) {
    return std::make_unique<Program>(args, env_, dir_ / "work");
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }
  static fs::path seedFile() { return fs::path(QUILLARY_PROGRAM).parent_path() / "config" / "settings.seed.toml"; }

  fs::path dir_;
  int port_ = 0;
  std::map<std::string, std::string> env_;
};

}  // namespace quillary::cmd::testing
