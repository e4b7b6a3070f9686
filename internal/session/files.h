#pragma once
// File-system helpers of the session store. Internal to the session package.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::session {

// Creates `path` and its missing parents, readable by the owner only (0700): sessions hold the
// user's conversations.
runtime::Result<void> make_dirs(const std::filesystem::path& path);

// Keeps the file at `path` under the name `kept` (never over a file of that name) and writes
// `data` in its place. On failure `path` holds what it held before.
runtime::Result<void> replace_keeping(const std::filesystem::path& path, const std::filesystem::path& kept,
                                      std::string_view data);

// `text` with the cause's own text after ": ", keeping the cause reachable.
runtime::Error with_cause(const runtime::Error& cause, std::string text);

}  // namespace quillary::session
