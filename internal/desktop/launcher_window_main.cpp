// quillary-launcher: the launcher window's process, started by quillary and spoken to over its
// standard input and output (see desktop/launcher_window.h). Its only argument is the folder of
// the program's icon images.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/launcher_window.h"

int main(int argc, char** argv) {
  // The toolkit and the web engine write to standard output at times: the program's two
  // descriptors move out of their way (and out of the page processes, which are not to hold
  // them), and standard output joins standard error.
  int in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (in < 0 || out < 0) return 2;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  if (int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) ::dup2(null, STDIN_FILENO);
  // Writing to a program that is gone fails instead of ending this process.
  ::signal(SIGPIPE, SIG_IGN);
  quillary::desktop::keepWebEngineOffAccessibilityBusWithoutBridge();
  int code = quillary::desktop::runLauncherWindow(in, out, argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path());
  // Nothing here is saved on the way out: the toolkit's teardown is skipped.
  ::_exit(code);
}
