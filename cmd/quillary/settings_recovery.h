#pragma once
// The way back from a settings file the program no longer accepts: the rejected file is kept
// under a time-stamped name (it may hold the user's keys and channels) and the seed shipped
// beside the program takes its place.

#include <chrono>
#include <optional>
#include <string>

#include "config/config.h"

namespace quillary::cmd {

struct RecoveredSettings {
  config::Config cfg;
  std::string notice;  // for the user: which file was set aside, where to, and why
};

// Called after loading `path` failed with `why`: keeps the file (owner-only, it may hold keys),
// copies the seed and loads that. None when any step fails; each failure is logged.
std::optional<RecoveredSettings> recoverWithSeed(const std::string& path, const std::string& seed,
                                                 std::chrono::system_clock::time_point now, const runtime::Error& why);

}  // namespace quillary::cmd
