#pragma once
// The launcher window in a process of its own (the program `kLauncherWindowProgram` beside this
// one): the web engine in it can fail in ways no code of ours can catch (a fatal error of its
// toolkit, a crash, a hang), and then only that process goes. It is started when a window is to
// open and ends when the window closes, when the program ends and when the program dies; a
// process that ends without the user closing its window, stops answering or says something
// unreadable counts as a window that could not show the page, and the next request starts a
// fresh one. See launcher_protocol.h for what the two say to each other.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/launcher.h"

namespace quillary::platform {

inline constexpr const char* kLauncherWindowProgram = "quillary-launcher";

struct LauncherProcessOptions {
  std::filesystem::path program;
  std::vector<std::string> args;
  // How long the process may take to come up on the display, and to answer a raise.
  std::chrono::milliseconds startLimit{30'000};
  std::chrono::milliseconds answerLimit{10'000};
  // How long an ending program waits for the process to leave before it is killed.
  std::chrono::milliseconds endGrace{100};
};

std::shared_ptr<LauncherSurface> launcherProcessSurface(LauncherProcessOptions options);

}  // namespace quillary::platform
