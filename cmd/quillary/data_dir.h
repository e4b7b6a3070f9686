#pragma once
// The data folder as the user sees it: where it is and how large, moving it to another folder
// (a rename on the same file system, else a verified copy), the pointer that sends the next
// start there, and the restart onto it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cmd/quillary/data_tree.h"
#include "runtime/error.h"
#include "server/server.h"

namespace quillary::ragservice {
class RagSupervisor;
}

namespace quillary::cmd {

// Free space kept beyond the data when the setting is 0 or less.
inline constexpr std::uint64_t kDefaultMigrateMargin = 512ull << 20;
// Written into the target and removed at once to prove it is writable.
inline constexpr const char* kWriteProbeName = ".ql-write-probe";

// The state folder in use, the default one, and the byte sizes of uploads, the retrieval
// service's data, the sessions and the whole folder.
server::DataDirSnapshot dataDirSnapshotOf();
server::DataDirSnapshot dataDirSnapshotOf(const std::filesystem::path& root, const std::filesystem::path& default_root);

using OpenFolderFn = std::function<runtime::Result<void>(const std::filesystem::path&)>;
// Shows the state folder in the file manager.
runtime::Result<void> openDataRoot();
runtime::Result<void> openDataRoot(const std::filesystem::path& root, const OpenFolderFn& open);

// What a move does to the world beyond the two folders; tests replace parts of it.
struct MigrateHooks {
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeBytes = diskFreeBytes;
  CopyFileFn copyFile = copyRegularFile;
  WaitFn wait;  // between rename attempts; empty: a real one-second pause
  std::function<runtime::Result<void>(const std::filesystem::path&)> writePointer;  // empty: the state pointer
};

// Checks that `target` can take the data of `current`: an absolute path, neither the same
// folder nor inside or around it, an empty or new folder that can be written, enough free
// space for the data plus `margin`. Creates the target folder when missing.
runtime::Result<void> validateStateTarget(const std::filesystem::path& current, const std::string& target,
                                          std::int64_t margin, const MigrateHooks& hooks = {});

// Moves the state folder to `target` and points the default folder at it. `before` stops the
// retrieval service; on failure `failure` starts it again, the state logs are reopened and
// nothing is left at the target.
runtime::Result<void> migrateStateRoot(const std::filesystem::path& current, const std::string& target,
                                       std::int64_t margin, const std::function<void()>& before,
                                       const std::function<void()>& failure, const MigrateHooks& hooks = {});

// Runs the failure path and gives back the error to return.
using FailFn = std::function<runtime::Error(runtime::Error)>;
// A rename within one file system; a verified copy to another, after which the old folder stays
// but keeps none of the files that hold keys or tokens.
runtime::Result<void> migrateSameVolume(const std::filesystem::path& current, const std::filesystem::path& target,
                                        const FailFn& fail, const MigrateHooks& hooks = {});
runtime::Result<void> migrateCrossVolume(const std::filesystem::path& current, const std::filesystem::path& target,
                                         const FailFn& fail, const MigrateHooks& hooks = {});

// Removes the updater's staging folder; it is rebuilt by the next download, so never moved.
void sweepStaging(const std::filesystem::path& root);

// Lets go of the single-instance lock, starts this program again with the arguments and in the
// working folder of this run and ends this process with code 0 (also when the start failed: the
// user restarts it by hand).
[[noreturn]] void restartAfterMigrate();

// The data-folder callbacks of the server, bound to the state folder found at each call.
void bindDataDirCallbacks(server::ServerOptions& options, std::shared_ptr<ragservice::RagSupervisor> supervisor,
                          std::int64_t margin);

}  // namespace quillary::cmd
