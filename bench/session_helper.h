#pragma once
// Helper programs of a desktop session that benchmarks start for the program under test: a
// virtual display and a session bus of their own.

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// A helper program of the desktop, started in a process group of its own; it writes one line
// to the descriptor named in its arguments ("{fd}") once it is ready.
class Helper {
 public:
  Helper(std::vector<std::string> argv) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    for (auto& a : argv) {
      if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(ready[1]));
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::close(ready[0]);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') line_ += c;
    ::close(ready[0]);
  }
  ~Helper() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // What it wrote; empty when it did not start.
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

// A virtual display and a session bus, without a panel, and the environment that points the
// program at them (the accessibility bridge off, as no screen reader runs there).
class DesktopSession {
 public:
  DesktopSession()
      : display_({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}),
        bus_({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}) {}
  bool ready() const { return !display_.line().empty() && !bus_.line().empty(); }
  std::map<std::string, std::string> env() const {
    return {{"QUILLARY_CONSOLE", "0"},
            {"DISPLAY", ":" + display_.line()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.line()},
            {"NO_AT_BRIDGE", "1"}};
  }

 private:
  Helper display_;
  Helper bus_;
};

}  // namespace bench
