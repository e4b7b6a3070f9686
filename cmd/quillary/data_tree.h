#pragma once
// Folder-tree helpers of the data-folder move: walking, copying, verifying and measuring a
// tree, path comparisons, a retried rename, sizes for people and the free space of a disk.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "runtime/error.h"

namespace quillary::cmd {

// The path made lexically normal, without a trailing separator.
std::filesystem::path cleanPath(const std::filesystem::path& p);

// Copies the bytes of `source` to `destination` (created or truncated), creating the
// destination's folders; the close of the destination is checked. The copy takes the source's
// mode and is never open to others while it fills; times are not kept.
runtime::Result<void> copyRegularFile(const std::filesystem::path& source, const std::filesystem::path& destination);

using CopyFileFn = std::function<runtime::Result<void>(const std::filesystem::path&, const std::filesystem::path&)>;
// Copies every folder and regular file under `source` into `target` (created when missing),
// parents before children; links, devices and pipes are skipped. Folders, `target` itself
// included, end with the mode of their source. The first error ends it.
runtime::Result<void> copyTree(const std::filesystem::path& source, const std::filesystem::path& target,
                               const CopyFileFn& copy = copyRegularFile);

// Relative path -> size of every regular file under `root`; any error ends the walk.
runtime::Result<std::map<std::string, std::uint64_t>> treeSizes(const std::filesystem::path& root);

// Checks that `target` holds the same regular files as `source`: the same count, the same size
// for each, and the same bytes (SHA-256), so a copy that kept the size but not the content fails.
runtime::Result<void> verifyTree(const std::filesystem::path& source, const std::filesystem::path& target);


// Bytes of the regular files under `root`, skipping whatever cannot be read; 0 when missing.
std::uint64_t dirSize(const std::filesystem::path& root);

// The two paths name the same folder once cleaned. Paths here are case-sensitive, so the
// comparison is exact.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);
// `child` lies strictly inside `parent` (a folder is never within itself).
bool pathWithin(const std::filesystem::path& parent, const std::filesystem::path& child);

using WaitFn = std::function<void(std::chrono::milliseconds)>;
// Renames up to `attempts` times, waiting one second after each failure (the last included);
// the last error is returned with its std::error_code as payload. A move across file systems
// (EXDEV) can never succeed, so it is returned at once.
runtime::Result<void> renameRetry(const std::filesystem::path& source, const std::filesystem::path& destination,
                                  int attempts, const WaitFn& wait = {});

// "512.0MB", "1.5GB", "0.5KB": one decimal, binary units.
std::string fmtSize(std::uint64_t bytes);

// Bytes available to this user on the file system holding `path`; none when unknown.
std::optional<std::uint64_t> diskFreeBytes(const std::filesystem::path& path);

// Whether `a` and `b` (or, for a path that does not exist yet, its nearest existing ancestor)
// sit on the same device, so a rename can move one to the other. False when unknown.
bool sameDevice(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace quillary::cmd
