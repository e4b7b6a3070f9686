// quillary: the local API server of the research assistant and the shell around it.

#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/quillary/command_line.h"
#include "cmd/quillary/startup.h"
#include "platform/desktop_module.h"
#include "platform/desktop_session.h"
#include "platform/launcher_process.h"
#include "platform/supervised_child.h"

#ifndef QUILLARY_VERSION
#define QUILLARY_VERSION "dev"
#endif

int main(int argc, char** argv) {
  // Each thread that allocates would get an allocator arena of its own, and arenas keep what
  // was freed in them: after bursts of large requests on many threads the memory stays taken.
  mallopt(M_ARENA_MAX, 2);
  // Large blocks (request bodies, their parsed copies) are mapped apart and given back when
  // freed; left to itself the allocator raises this threshold after the first large free and
  // then keeps such blocks in the arenas.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Before any thread: it may set an environment variable.
  quillary::platform::neverLaunchASessionBus();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = quillary::cmd::parse_command_line(args);
  if (!parsed.line) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.exit_code;
  }
  if (parsed.line->version) {
    fmt::print("quillary {}\n", QUILLARY_VERSION);
    return 0;
  }
  // The desktop module, the launcher window's program and the icon images ship beside the program.
  auto folder = quillary::platform::executablePath().parent_path();
  quillary::platform::DesktopModuleArgs desktopArgs;
  desktopArgs.iconFolder = folder / "icons";
  desktopArgs.launcherProgram = folder / quillary::platform::kLauncherWindowProgram;
  auto desktop = quillary::platform::moduleDesktop(folder / quillary::platform::kDesktopModuleFile, desktopArgs);
  return quillary::cmd::run(*parsed.line, QUILLARY_VERSION, desktop);
}
