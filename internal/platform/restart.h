#pragma once
// Starting a program that outlives this one (the restart after a self-update) and ending this
// process at once.

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace quillary::platform {

// Starts `program` with `args` in `cwd`, in a session of its own and without any of this
// process's open files (so the single-instance lock and the listening socket stay behind).
runtime::Result<void> startDetached(const std::filesystem::path& program, const std::filesystem::path& cwd,
                                    const std::vector<std::string>& args = {});

// The arguments this process was started with, without the program's name.
std::vector<std::string> ownArguments();

// Ends the process with `code` without running clean-up.
[[noreturn]] void exitNow(int code);

}  // namespace quillary::platform
