#pragma once
// Fetching a line's package and unpacking it into its staging folder: the archive is checked
// (size, SHA-256) before anything is unpacked, and unpacking goes to a temporary folder that
// replaces the staging folder only when it is complete and holds the line's marker file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"
#include "update/manifest.h"

namespace quillary::update {

struct PackageLimits {
  std::uint64_t maxDownloadBytes = 4ull << 30;  // an archive larger than this is refused
  std::uint64_t maxUnpackedBytes = 8ull << 30;  // total of all entries after inflation
  std::uint64_t maxEntries = 200000;
};

// (stage "download" or "unpack", bytes so far, expected total or 0 when unknown)
using ProgressFn = std::function<void(std::string_view stage, std::int64_t done, std::int64_t total)>;

// Streams the package to "<dir>.zip.part" (always removed afterwards), checks it and unpacks
// it into `dir`. A failure leaves the previous `dir` as it was.
runtime::Result<void> downloadAndUnzip(const runtime::Context& ctx, const Manifest& manifest,
                                       const std::filesystem::path& dir, std::string_view marker,
                                       const PackageLimits& limits, const ProgressFn& report);

// Unpacks `archive` into `dir` (which must not exist yet). Refuses entries that are absolute,
// hold a ".." segment or start with "..", symbolic links and other special files; files get
// mode 0755 when the archive marks them executable, else 0644.
runtime::Result<void> unzip(const std::filesystem::path& archive, const std::filesystem::path& dir,
                            const PackageLimits& limits);

}  // namespace quillary::update
