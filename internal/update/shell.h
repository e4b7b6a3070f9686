#pragma once
// The updater as the shell starts it: recovery of an interrupted installation first, then the
// manager when this is an installed copy, with its first check a few seconds after start-up.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "update/manager.h"

namespace quillary::update {

struct UpdaterSetup {
  std::string appManifest, ragManifest, webManifest, tuningManifest;
  std::string version;
  std::filesystem::path appDir;
  std::filesystem::path stateDir;  // "." when there is no state folder
  std::string systemPromptPath;    // where the tuning line writes
  std::function<void()> beforeRestart;
  bool checkSoon = true;  // false in smoke mode
};

// Runs Recover, then gives the manager, or none when updates are off for this copy.
std::shared_ptr<Manager> StartUpdater(const UpdaterSetup& setup);

}  // namespace quillary::update
