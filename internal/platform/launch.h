#pragma once
// Starting a desktop program (a file manager, WPS) that outlives the request that asked for it:
// argv only, never through a shell, and never waited for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace quillary::platform {

// Starts `program` (looked up on PATH when it holds no "/") with `args` in a session of its own,
// standard streams on the null device. Returns once the program runs; an error when it cannot be
// started. The child is reaped in the background so no zombie stays behind.
runtime::Result<void> launchProgram(const std::string& program, const std::vector<std::string>& args);

// The first executable regular file named `name` in the folders of `path_var` (a PATH value);
// empty entries and relative folders are skipped.
std::optional<std::filesystem::path> findOnPath(std::string_view name, std::string_view path_var);

}  // namespace quillary::platform
