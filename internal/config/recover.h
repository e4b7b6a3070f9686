#pragma once
// Start-up load with a way back: a settings file that no longer loads is replaced by the seed
// file that ships beside the program, keeping the broken file for the user.

#include <string>

#include "config/config.h"

namespace quillary::config {

// Loads `path`. When that fails and `seed_path` can be read, the failing file is kept as
// `<path>.broken` (it may hold the user's API keys and channels), the seed takes its place and
// is loaded. Without a readable seed, or when the failing file already is the seed, the first
// error comes back and nothing is touched.
Result<Config> LoadOrRecover(const std::string& path, const std::string& seed_path, const LoadOptions& options = {});

}  // namespace quillary::config
