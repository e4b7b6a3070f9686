/*
 * Resolves the folder holding the user's state and paths inside it, and seeds files there.
 * StateRoot tries the override variable first, then a pointer file in the default folder under the
 * profile, then the default folder itself. StatePath joins a relative path to that root and
 * normalises it. WriteStateRootPointer records a moved folder by atomically replacing the pointer
 * file. SeedFile copies a template into place only when the target is absent.
 */
#include "statepath/statepath.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "runtime/file.h"

namespace quillary::statepath {
namespace fs = std::filesystem;
namespace {

constexpr auto kFileMode = static_cast<fs::perms>(0644);
// A pointer holds one path; anything larger is not a pointer this program wrote.
constexpr std::uint64_t kMaxPointerBytes = 64 * 1024;
// Seeds are small settings files.
constexpr std::uint64_t kMaxSeedBytes = 16ull << 20;

// An unset variable comes back empty, so unset and empty are treated alike everywhere.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = s.find_first_not_of(kSpace);
  // A value made only of white space trims to empty.
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Like a path join that cleans: "a/./b/../c/" becomes "a/c".
fs::path clean(const fs::path& p) {
  fs::path normal = p.lexically_normal();
  // lexically_normal keeps a trailing slash, as in "a/c/". It is dropped here unless the path is a
  // root such as "/".
  if (!normal.empty() && !normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

runtime::Error fs_error(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return runtime::Error(fmt::format("{} {}: {}", op, path.string(), ec.message()));
}

runtime::Result<void> make_dirs(const fs::path& dir) {
  // An empty folder, such as the parent of a bare file name, needs nothing created.
  if (dir.empty()) return {};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return runtime::fail(fs_error("mkdir", dir, ec));
  return {};
}

}  // namespace

fs::path DefaultStateRoot() {
  std::string profile = env(kProfileEnv);
  if (profile.empty()) return {};
  return fs::path(profile) / kDefaultFolderName;
}

fs::path readStateRootPointer(const fs::path& default_root) {
  if (default_root.empty()) return {};
  auto content = runtime::read_file(default_root / kPointerFileName, kMaxPointerBytes);
  // A missing, unreadable or oversized pointer file falls back to the default folder.
  if (!content) return {};
  fs::path target(std::string(trim_space(*content)));
  // Relative targets are rejected, and is_directory follows links, so a link to a folder passes.
  if (target.empty() || !target.is_absolute()) return {};
  std::error_code ec;
  if (!fs::is_directory(target, ec)) return {};
  return target;
}

fs::path StateRoot() {
  if (std::string over = env(kStateRootEnv); !over.empty()) return fs::path(over);
  fs::path default_root = DefaultStateRoot();
  if (default_root.empty()) return {};
  if (fs::path moved = readStateRootPointer(default_root); !moved.empty()) return moved;
  return default_root;
}

runtime::Result<void> WriteStateRootPointer(const fs::path& target) {
  fs::path default_root = DefaultStateRoot();
  if (default_root.empty()) return runtime::fail("config: 默认状态根未定义(非 Windows 或无 USERPROFILE)");
  if (auto made = make_dirs(default_root); !made) return runtime::fail(made.error().wrap("config: 建默认根"));
  // Written whole or not at all: a torn pointer would silently send the next start to the
  // default folder while the data sits elsewhere.
  auto written = runtime::write_file_atomic(default_root / kPointerFileName, target.string(), kFileMode);
  if (!written) return runtime::fail(written.error().wrap("config: 写状态根指针"));
  return {};
}

fs::path StatePath(const fs::path& relative) {
  // Absolute and empty paths pass through without consulting StateRoot.
  if (relative.empty() || relative.is_absolute()) return relative;
  fs::path root = StateRoot();
  if (root.empty()) return relative;
  return clean(root / relative);
}

runtime::Result<bool> SeedFile(const fs::path& target, const fs::path& seed) {
  std::error_code ec;
  fs::file_status status = fs::status(target, ec);
  // Anything but not_found stops here: an existing target returns false, and a failing stat
  // reports ec.
  if (status.type() != fs::file_type::not_found) {
    if (ec) return runtime::fail(fs_error("stat", target, ec));
    return false;
  }
  auto data = runtime::read_file(seed, kMaxSeedBytes);
  if (!data) return runtime::fail(data.error());
  // Parents are created only after the seed was read, so a missing seed leaves no new folders
  // behind.
  if (auto made = make_dirs(target.parent_path()); !made) return runtime::fail(made.error());
  // The seeded settings are where the user puts API keys: owner-only from the start.
  auto written = runtime::write_file_atomic(target, *data, fs::perms::owner_read | fs::perms::owner_write);
  if (!written) return runtime::fail(written.error());
  return true;
}

}  // namespace quillary::statepath
