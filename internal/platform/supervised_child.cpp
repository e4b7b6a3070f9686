/*
 * Starts a child with fork and execve in its own process group, killed by SIGKILL when its parent
 * thread dies. Its output can be sent to a given descriptor, and its standard input comes from
 * /dev/null. A close-on-exec pipe brings a chdir or execve failure back to Start as an errno. All
 * strings the child needs are built before fork. running and kill reap the child once, recording
 * this in reaped_, and the destructor kills a child still running.
 */
#include "platform/supervised_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exec_report.h"

extern char** environ;

namespace quillary::platform {

// Entries whose name is overridden are dropped, then the overrides are appended in name order. For
// example, "PATH=/bin" and "HOME=/h" with {PATH: /x} give "HOME=/h" then "PATH=/x". An entry
// without '=' is matched by its whole text.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (overrides.contains(entry.substr(0, eq))) continue;
    out.push_back(std::move(entry));
  }
  for (const auto& [k, v] : overrides) out.push_back(k + "=" + v);
  return out;
}

std::filesystem::path executablePath() {
  std::error_code ec;
  // An empty path comes back when the link cannot be read.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

runtime::Result<std::unique_ptr<SupervisedChild>> SupervisedChild::Start(const ChildOptions& options) {
  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::vector<std::string> argv_text{options.program.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = mergedEnvironment(options.env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = options.working_dir.string();
  // Taken before fork so the child can tell whether it has already been orphaned.
  pid_t parent = ::getpid();
  int fds[2];
  // With O_CLOEXEC, a successful execve closes the write end without writing anything; a failure
  // writes errno into the pipe first.
  if (::pipe2(fds, O_CLOEXEC) != 0) return runtime::fail(std::string("start child: pipe: ") + std::strerror(errno));

  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return runtime::fail(std::string("start child: fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the child has been re-parented and would not
    // get the signal, so it exits instead.
    if (::getppid() != parent) ::_exit(127);
    // With output_fd below 0, stdout and stderr stay as inherited.
    if (options.output_fd >= 0) {
      ::dup2(options.output_fd, STDOUT_FILENO);
      ::dup2(options.output_fd, STDERR_FILENO);
    }
    // Standard input reads from /dev/null rather than this program's input.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    // An empty working_dir keeps the current folder.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      int err = errno;
      (void)!::write(fds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    // execve returns only on failure.
    int err = errno;
    (void)!::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  // A nonzero value is the errno the child wrote; that child has then exited with 127, and it is
  // reaped before the failure is returned.
  if (int child_err = takeExecError(fds[0]); child_err != 0) {
    ::waitpid(pid, nullptr, 0);
    return runtime::fail("start " + options.program.string() + ": " + std::strerror(child_err));
  }
  return std::unique_ptr<SupervisedChild>(new SupervisedChild(pid));
}

SupervisedChild::~SupervisedChild() { kill(); }

// waitpid with WNOHANG returns 0 while the child runs and its pid once it has exited. ECHILD means
// it was reaped elsewhere; both cases count as gone.
bool SupervisedChild::running() {
  if (reaped_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    reaped_ = true;
    return false;
  }
  return true;
}

// The group kill reaches the child's own children. The direct kill covers a child that has not yet
// run setpgid, when its group does not exist.
void SupervisedChild::kill() {
  if (reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // Retries only when interrupted by a signal; any other error ends the wait.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace quillary::platform
