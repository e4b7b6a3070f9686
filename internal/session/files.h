#pragma once
// File-system helpers of the session store. Internal to the session package.

#include <filesystem>
#include <string>

#include "runtime/error.h"

namespace quillary::session {

// Creates `path` and its missing parents, readable by the owner only (0700): sessions hold the
// user's conversations.
runtime::Result<void> make_dirs(const std::filesystem::path& path);

// `text` with the cause's own text after ": ", keeping the cause reachable.
runtime::Error with_cause(const runtime::Error& cause, std::string text);

}  // namespace quillary::session
