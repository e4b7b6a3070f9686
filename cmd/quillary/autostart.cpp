/*
 * Keeps the platform's login entry in line with an on/off preference stored in
 * root/config/autostart. setAutostart writes the preference atomically and then calls
 * syncAutostart, which reads it back through autostartWanted and writes or removes the entry to
 * match; toggleAutostart builds on setAutostart. inBuildCache and underDir stop a program that
 * lies inside a CMake build tree from being registered. Every failure is logged as a warning and
 * never reaches the caller, so the return values only report the requested or read state.
 */
#include "cmd/quillary/autostart.h"

#include "platform/autostart.h"
#include "runtime/file.h"
#include "runtime/log.h"

namespace quillary::cmd {
namespace fs = std::filesystem;
using runtime::kv;

namespace {

fs::path preferenceFile(const fs::path& root) { return root / "config" / "autostart"; }

}  // namespace

bool autostartWanted(const fs::path& root) {
  // Reads with a 64-byte limit. A missing or unreadable file gives no value, which counts as
  // wanted.
  auto text = runtime::read_file(preferenceFile(root), 64);
  return !text || *text != "off";
}

bool setAutostart(const fs::path& root, const fs::path& exe, bool on) {
  std::error_code ec;
  // The error_code form logs a failure instead of throwing; when the folder cannot be made, the
  // write is skipped.
  fs::create_directories(root / "config", ec);
  if (ec) {
    runtime::logger().warn("自启偏好写入失败", {kv("err", "create config folder: " + ec.message())});
  } else if (auto written = runtime::write_file_atomic(preferenceFile(root), on ? "on" : "off"); !written) {
    runtime::logger().warn("自启偏好写入失败", {kv("err", written.error())});
  }
  // Runs even when storing failed, so the entry follows whatever the file now says, while the
  // caller still gets `on`.
  syncAutostart(root, exe);
  return on;
}

bool toggleAutostart(const fs::path& root, const fs::path& exe) {
  return setAutostart(root, exe, !autostartWanted(root));
}

std::pair<bool, bool> autostartState(const fs::path& root, const fs::path& exe) {
  // First: whether autostart can be offered at all; second: the stored preference.
  return {!inBuildCache(exe), autostartWanted(root)};
}

void syncAutostart(const fs::path& root, const fs::path& exe) {
  const auto& log = runtime::logger();
  bool wanted = autostartWanted(root);
  // Only checked when the preference is on; an off preference still goes on to remove the entry.
  if (wanted && (exe.empty() || inBuildCache(exe))) {
    // An entry without a program, or one that starts a development build, would be worse than none.
    log.warn("构建目录内的程序不登记开机自启", {kv("exe", exe.string())});
    return;
  }
  auto entry = platform::AutostartEntry::Open(wanted);
  if (!entry) {
    log.warn("自启注册表键打开失败", {kv("err", entry.error())});
    return;
  }
  if (wanted) {
    if (auto set = entry->Set(exe); !set) log.warn("自启注册表键写入失败", {kv("err", set.error())});
  } else if (auto removed = entry->Remove(); !removed) {
    log.warn("自启注册表键删除失败", {kv("err", removed.error())});
  }
}

void removeAutostart() {
  if (auto entry = platform::AutostartEntry::Open(false)) (void)entry->Remove();
}

bool autostartRegistered(const fs::path& exe) {
  if (exe.empty()) return false;
  auto entry = platform::AutostartEntry::Open(false);
  if (!entry) return false;
  const std::string want = platform::autostartEntryText(exe);
  // Reading one byte past the expected length lets a longer entry that starts with the expected
  // text still compare unequal.
  auto text = runtime::read_file(entry->file(), want.size() + 1);
  return text && *text == want;
}

bool inBuildCache(const fs::path& exe) {
  if (exe.empty()) return false;
  std::error_code ec;
  // An error while resolving counts as not being in a build tree.
  fs::path resolved = fs::weakly_canonical(fs::absolute(exe, ec), ec);
  if (ec) return false;
  // Walks up from the program's folder, and the first ancestor holding CMakeCache.txt decides. The
  // root is its own parent, which ends the loop.
  for (fs::path dir = resolved.parent_path();; dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", ec)) return underDir(resolved, dir);
    if (dir == dir.parent_path()) return false;
  }
}

bool underDir(const fs::path& path, const fs::path& folder) {
  // Example: "/a/b/../c" against "/a/b" normalizes to "/a/c", which gives "../c" and so false. An
  // equal path gives ".", which is not empty and so true. An empty result, as for a relative path
  // against an absolute one, gives false.
  fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  if (rel.empty()) return false;
  auto first = *rel.begin();
  return first != "..";
}

}  // namespace quillary::cmd
