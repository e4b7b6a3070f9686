#pragma once
// A child process that dies with this program: it runs in a process group of its own and gets
// SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG), so start children from a
// thread that lives as long as they should.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace quillary::platform {

struct ChildOptions {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  // Added to this program's environment, replacing variables of the same names.
  std::map<std::string, std::string> env;
  // Both output streams go to this file descriptor; -1 keeps this program's own.
  int output_fd = -1;
};

class SupervisedChild {
 public:
  static runtime::Result<std::unique_ptr<SupervisedChild>> Start(const ChildOptions& options);
  ~SupervisedChild();
  SupervisedChild(const SupervisedChild&) = delete;
  SupervisedChild& operator=(const SupervisedChild&) = delete;

  pid_t pid() const { return pid_; }
  // True while the process has not exited (reaps it when it has).
  bool running();
  // Ends the process group and waits for the process to exit.
  void kill();

 private:
  explicit SupervisedChild(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
};

// The environment of this process with `overrides` taking precedence, one "NAME=value" each.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides);

// This program's own executable.
std::filesystem::path executablePath();

}  // namespace quillary::platform
