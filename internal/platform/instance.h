#pragma once
// One running copy per user: a lock file in the state folder held with flock for the life of
// the process. The kernel drops the lock when the process ends, crashes included.

#include <filesystem>
#include <string>

#include "runtime/error.h"

namespace quillary::platform {

// True when this process now holds the lock; false when another process holds it. A lock that
// cannot be opened or taken is an error: running without it could let two copies share one
// state folder. PAPER_INSTANCE_ID, when set, names a separate lock so separately identified
// copies do not exclude each other.
runtime::Result<bool> acquireSingleInstance(const std::filesystem::path& state_dir);
// Drops the lock; a second call does nothing.
void releaseSingleInstance();

// The lock file's path for `state_dir` and the current PAPER_INSTANCE_ID.
std::filesystem::path instanceLockPath(const std::filesystem::path& state_dir);

}  // namespace quillary::platform
