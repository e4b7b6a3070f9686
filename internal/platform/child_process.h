#pragma once
// A child program whose standard input and output the caller talks to through pipes. The child
// runs in a process group of its own, so ending it also ends what it started (launchers such as
// npx leave the real server as a grandchild). Destruction always ends and reaps the child.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::platform {

struct ChildSpec {
  std::string program;             // looked up on PATH when it holds no "/"
  std::vector<std::string> args;   // without the program name
  std::vector<std::string> env;    // the complete environment, "NAME=value"
  std::string cwd;                 // empty: the caller's working folder
  // Standard error stays this program's, for a helper whose complaints belong with ours.
  bool keep_stderr = false;
};

class ChildProcess {
 public:
  // Starts the program; an error names it when it cannot be started. Standard error goes to
  // the null device unless kept: servers chat there and nobody would drain a pipe.
  static runtime::Result<std::unique_ptr<ChildProcess>> Start(const ChildSpec& spec);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Non-blocking read end of the child's standard output; owned by this object.
  int stdout_fd() const { return stdout_fd_; }
  // Readable once the child has exited (a process descriptor); -1 on kernels without them.
  int exit_fd() const { return pidfd_; }

  // Writes all of `bytes` to the child's standard input, giving up when `ctx` ends. A child
  // that closed its input gives an error, never a SIGPIPE.
  runtime::Result<void> WriteStdin(const runtime::Context& ctx, std::string_view bytes);
  void CloseStdin();
  // Makes a WriteStdin blocked in another thread give up; call before Terminate from a thread
  // other than the writer's.
  void Interrupt();

  // Closes the input, waits up to `grace` for the child to leave, then terminates its process
  // group, waits up to `grace` again and kills it. Reaps the child; returns its wait status, or
  // the earlier one when it was already reaped.
  int Terminate(std::chrono::milliseconds grace = std::chrono::seconds(2));
  // True once the child has exited (and been reaped).
  bool Exited();

 private:
  ChildProcess() = default;
  bool wait_exit(std::chrono::milliseconds timeout);
  void reap();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int pidfd_ = -1;
  int wake_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace quillary::platform
