/*
 * Falls back to the seed file when the settings file fails to load. It keeps the current file as
 * `<path>.broken` unless it already equals the seed, writes the seed in its place for the owner
 * only, logs the restore and loads again. If the seed is unreadable, or the current file is
 * unreadable for a reason other than not-found, the first error is returned untouched.
 */
#include "config/recover.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "config/defaults.h"
#include "runtime/file.h"
#include "runtime/log.h"

namespace quillary::config {

Result<Config> LoadOrRecover(const std::string& path, const std::string& seed_path, const LoadOptions& options) {
  auto first = Load(path, options);
  if (first) return first;

  auto seed = runtime::read_file(seed_path, kMaxSettingsFileBytes);
  if (!seed) return first;

  const std::string backup = path + ".broken";
  auto current = runtime::read_file(path, kMaxSettingsFileBytes);
  if (current) {
    // A broken seed must not push the user's own file out of the backup on every start.
    if (*current == *seed) return first;
    if (std::rename(path.c_str(), backup.c_str()) != 0)
      return runtime::fail(first.error().rewrap(
          fmt::format("config: keep broken settings as {}: {}", backup, std::strerror(errno))));
  } else if (!current.error().is(runtime::kNotFoundCode)) {
    return first;  // a file we cannot read is never replaced blindly
  }

  if (auto written = runtime::write_file_atomic(path, *seed, std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_write);
      !written)
    return runtime::fail(written.error().wrap("config: restore settings from seed"));

  runtime::logger().warn("settings restored from seed",
                         {runtime::kv("path", path), runtime::kv("backup", current ? backup : std::string()),
                          runtime::kv("err", first.error())});
  // This second load's result is returned as is, so a seed that fails too yields the seed's own
  // error, with the user's file already moved aside.
  return Load(path, options);
}

}  // namespace quillary::config
