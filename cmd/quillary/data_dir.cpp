/*
 * Measures, opens and moves the state folder, and binds these actions to the server's data-folder
 * callbacks. A move first runs validateStateTarget, then stops the retrieval supervisor and closes
 * the state logs, and takes one of two paths: a rename when both folders share a device, otherwise
 * a copy that is verified before the pointer is written. Every failure after that point goes
 * through one FailFn, which restarts the supervisor, reopens the logs and logs a warning; on
 * success the logs are left closed. MigrateHooks lets callers replace the free-space lookup, file
 * copying, rename pauses and the pointer write.
 */
#include "cmd/quillary/data_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "logfile/statelog.h"
#include "platform/instance.h"
#include "platform/open_folder.h"
#include "platform/restart.h"
#include "platform/supervised_child.h"
#include "ragservice/rag_supervisor.h"
#include "runtime/log.h"
#include "statepath/statepath.h"

namespace quillary::cmd {
namespace fs = std::filesystem;
using runtime::kv;

namespace {

runtime::Result<void> writePointer(const MigrateHooks& hooks, const fs::path& target) {
  // An empty hook means the real state-root pointer.
  return hooks.writePointer ? hooks.writePointer(target) : statepath::WriteStateRootPointer(target);
}

// Removes a half-made target; what cannot be removed is logged, as the user must see it.
void removeTarget(const fs::path& target) {
  std::error_code ec;
  // The error_code overload keeps a missing or partly removable target from throwing.
  fs::remove_all(target, ec);
  if (ec) runtime::logger().warn("迁移目标清理失败", {kv("path", target.string()), kv("err", ec.message())});
}

// Files of the state folder that hold keys or tokens: the API keys of the settings (and the
// copies kept of rejected ones), the retrieval service's settings, the MCP servers' secrets and
// the account's token. A copy to another disk takes them along and leaves none behind.
void removeSecrets(const fs::path& root) {
  std::vector<fs::path> secrets;
  // Fixed names relative to root, joined below by every rejected-settings copy whose name begins
  // with "settings.toml.invalid-".
  for (const char* name : {"config/settings.toml", "config/settings.json", "config/mcp.json", "data/cloud_session.json"}) {
    secrets.push_back(root / name);
  }
  std::error_code ec;
  // A missing config folder sets ec and the scan never runs; the fixed names are still tried.
  for (fs::directory_iterator it(root / "config", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("settings.toml.invalid-")) secrets.push_back(it->path());
  }
  for (const auto& path : secrets) {
    // fs::remove returns false without an error for a file that is already absent, so only real
    // failures are logged.
    if (!fs::remove(path, ec) && ec) {
      runtime::logger().warn("旧数据目录中的密钥文件未能删除", {kv("path", path.string()), kv("err", ec.message())});
    }
  }
}

}  // namespace

server::DataDirSnapshot dataDirSnapshotOf(const fs::path& root, const fs::path& default_root) {
  server::DataDirSnapshot s;
  s.root = root.string();
  s.default_root = default_root.string();
  // Both paths must be set and differ by samePath, so the same folder written with a trailing
  // slash does not count as migrated.
  s.migrated = !root.empty() && !default_root.empty() && !samePath(root, default_root);
  // With no root the sizes stay at their defaults rather than measuring the working folder.
  if (root.empty()) return s;
  auto size = [](const fs::path& p) { return static_cast<std::int64_t>(dirSize(p)); };
  s.uploads = size(root / "data" / "uploads");
  s.rag = size(root / "data" / "rag");
  s.sessions = size(root / "sessions");
  // total covers the whole tree, so it includes the three parts above and everything else, such as
  // config and staging.
  s.total = size(root);
  return s;
}

server::DataDirSnapshot dataDirSnapshotOf() {
  return dataDirSnapshotOf(statepath::StateRoot(), statepath::DefaultStateRoot());
}

runtime::Result<void> openDataRoot(const fs::path& root, const OpenFolderFn& open) {
  if (root.empty()) return runtime::fail("状态根未定义");
  // rewrap keeps the opener's error but prefixes the message, e.g. "...: start xdg-open: not
  // found".
  if (auto r = open(root); !r) return runtime::fail(r.error().rewrap("打开数据目录失败: " + r.error().message()));
  return {};
}

runtime::Result<void> openDataRoot() { return openDataRoot(statepath::StateRoot(), platform::openFolder); }

runtime::Result<void> validateStateTarget(const fs::path& current, const std::string& target_text,
                                          std::int64_t margin, const MigrateHooks& hooks) {
  if (target_text.empty()) return runtime::fail("目标路径为空");
  fs::path target(target_text);
  // A relative target would depend on the working folder at the time of the call.
  if (!target.is_absolute()) return runtime::fail("目标须为绝对路径,如 D:\\Solvantis-Data");
  // Normalised after the absolute check so the overlap tests compare cleaned paths: base/x/../cur
  // compares equal to base/cur.
  target = cleanPath(target);
  if (samePath(target, current)) return runtime::fail("目标与当前数据目录相同");
  // Overlap is refused both ways; a move into its own subfolder or onto a parent folder could not
  // rename or copy cleanly.
  if (pathWithin(current, target)) return runtime::fail("目标不能位于当前数据目录内部");
  if (pathWithin(target, current)) return runtime::fail("目标不能包含当前数据目录");

  std::error_code ec;
  // The error_code form makes a path under a regular file simply not exist here; it fails later at
  // creation with "Not a directory".
  auto status = fs::status(target, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) return runtime::fail("目标已存在且不是目录");
    std::error_code lec;
    fs::directory_iterator it(target, lec);
    // A folder holding even one hidden file is refused, so old data never mixes in.
    if (!lec && it != fs::directory_iterator()) return runtime::fail("目标目录非空(迁移要求空目录,防混入旧数据)");
  }
  // Creates missing parents too; an existing empty folder passes unchanged.
  fs::create_directories(target, ec);
  if (ec) return runtime::fail("目标目录不可创建: " + ec.message());
  fs::path probe = target / kWriteProbeName;
  // Creating a real file proves write access that the directory checks cannot; O_TRUNC overwrites
  // a leftover probe, and removing it leaves the target empty again.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return runtime::fail(fmt::format("目标目录不可写: {}", std::strerror(errno)));
  ::close(fd);
  fs::remove(probe, ec);

  // When no free-space figure is available (nullopt), the space check is skipped.
  if (auto free = hooks.freeBytes ? hooks.freeBytes(target) : diskFreeBytes(target)) {
    // Margin 0 or -5 falls back to 512 MiB; margin 2048 with 997 bytes of data needs 3045 free
    // bytes.
    std::uint64_t reserve = margin > 0 ? static_cast<std::uint64_t>(margin) : kDefaultMigrateMargin;
    std::uint64_t need = dirSize(current) + reserve;
    if (*free < need) {
      return runtime::fail(fmt::format("目标盘空间不足:剩余 {},需 {}(数据 {} + 余量 {})", fmtSize(*free), fmtSize(need),
                                       fmtSize(dirSize(current)), fmtSize(reserve)));
    }
  }
  return {};
}

void sweepStaging(const fs::path& root) {
  std::error_code ec;
  // Errors are ignored because a missing staging folder is normal.
  fs::remove_all(root / "update" / "staging", ec);
}

runtime::Result<void> migrateSameVolume(const fs::path& current, const fs::path& target, const FailFn& fail,
                                        const MigrateHooks& hooks) {
  // Swept first so the updater's staging never reaches the target on either path.
  sweepStaging(current);
  std::error_code ec;
  // Drops the empty folder validation created so the rename can take that name; a non-empty one is
  // not removed, and the error is ignored.
  fs::remove(target, ec);
  if (auto moved = renameRetry(current, target, 2, hooks.wait); !moved) {
    // One device can still be two mounts (a bind mount): then the data is copied instead.
    if (const auto* code = moved.error().as<std::error_code>(); code && *code == std::errc::cross_device_link) {
      return migrateCrossVolume(current, target, fail, hooks);
    }
    return std::unexpected(fail(moved.error().rewrap("搬移数据目录失败: " + moved.error().message())));
  }
  if (auto pointed = writePointer(hooks, target); !pointed) {
    // The folder is moved back so the pointer, still unchanged, again names where the data is.
    if (auto back = renameRetry(target, current, 2, hooks.wait); !back) {
      // Not rolled back: say where the data is instead of claiming it is in place.
      return std::unexpected(fail(pointed.error().rewrap(fmt::format("写指针失败且回滚失败,数据现位于 {}: {}; {}",
                                                                     target.string(), pointed.error().message(),
                                                                     back.error().message()))));
    }
    return std::unexpected(fail(pointed.error().rewrap("写指针失败(已回滚): " + pointed.error().message())));
  }
  return {};
}

runtime::Result<void> migrateCrossVolume(const fs::path& current, const fs::path& target, const FailFn& fail,
                                         const MigrateHooks& hooks) {
  sweepStaging(current);
  if (auto copied = copyTree(current, target, hooks.copyFile ? hooks.copyFile : CopyFileFn(copyRegularFile));
      !copied) {
    // Each failing step removes the target before running fail, so a partial copy is never left
    // behind.
    removeTarget(target);
    return std::unexpected(fail(copied.error().rewrap("复制数据目录失败: " + copied.error().message())));
  }
  if (auto verified = verifyTree(current, target); !verified) {
    removeTarget(target);
    return std::unexpected(
        fail(verified.error().rewrap("复制校验不符(已清理半成品): " + verified.error().message())));
  }
  if (auto pointed = writePointer(hooks, target); !pointed) {
    removeTarget(target);
    return std::unexpected(fail(pointed.error().rewrap("写指针失败(已清理目标): " + pointed.error().message())));
  }
  // Secrets are deleted from the old folder only after the pointer names the target; the rest of
  // the old data is kept.
  removeSecrets(current);
  return {};
}

runtime::Result<void> migrateStateRoot(const fs::path& current, const std::string& target_text, std::int64_t margin,
                                       const std::function<void()>& before, const std::function<void()>& failure,
                                       const MigrateHooks& hooks) {
  // A refused target returns before `before` runs, so nothing is stopped and no log is closed.
  if (auto valid = validateStateTarget(current, target_text, margin, hooks); !valid) return valid;
  // Recomputed because validation does not hand back the cleaned path.
  fs::path target = cleanPath(fs::path(target_text));
  runtime::logger().info("数据目录迁移开始", {kv("from", current.string()), kv("to", target.string())});
  // Nothing may hold files of the folder open while it moves.
  if (before) before();
  logfile::closeAllStateLogs();
  // Captures by reference; it is only called within this call, and each failing path runs the same
  // restart, reopen and warning once.
  FailFn fail = [&](runtime::Error e) {
    if (failure) failure();
    logfile::reopenAllStateLogs();
    runtime::logger().warn("数据目录迁移失败", {kv("err", e)});
    return e;
  };
  // sameDevice decides the path; a rename across mounts of one device still falls back inside
  // migrateSameVolume.
  if (sameDevice(current, target)) return migrateSameVolume(current, target, fail, hooks);
  return migrateCrossVolume(current, target, fail, hooks);
}

void restartAfterMigrate() {
  platform::releaseSingleInstance();
  // With no executable path no new process is started, but the process still exits.
  if (fs::path exe = platform::executablePath(); !exe.empty()) {
    // Started as this run was, so a -port or -config given on the command line still holds; a
    // relative -config still names the same file from the same working folder.
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // Falls back to the executable's folder when the working folder is gone or unreadable.
    if (ec || !fs::is_directory(cwd, ec)) cwd = exe.parent_path();
    if (auto started = platform::startDetached(exe, cwd, platform::ownArguments()); !started) {
      runtime::logger().error("迁移后重启失败,请手动重启应用", {kv("err", started.error())});
    }
  }
  // Exits with 0 whether or not the new process started; a failed start has already been logged.
  platform::exitNow(0);
}

void bindDataDirCallbacks(server::ServerOptions& options, std::shared_ptr<ragservice::RagSupervisor> supervisor,
                          std::int64_t margin) {
  // Every callback reads statepath::StateRoot at call time instead of capturing a path.
  options.dataDirStatus = [] { return dataDirSnapshotOf(); };
  options.dataDirValidate = [margin](const std::string& target) {
    // Uses the default hooks, so the real free-space lookup applies.
    return validateStateTarget(statepath::StateRoot(), target, margin);
  };
  // The supervisor stops for good before the move; after a failed move the same supervisor
  // starts again, so its hooks and the restart route keep working.
  options.dataDirMigrate = [margin, supervisor](const std::string& target) {
    return migrateStateRoot(
        statepath::StateRoot(), target, margin, [supervisor] { supervisor->shutdown(); },
        [supervisor] { supervisor->start(); });
  };
  options.dataDirRestart = [] { restartAfterMigrate(); };
  options.openDataDir = [] { return openDataRoot(); };
}

}  // namespace quillary::cmd
