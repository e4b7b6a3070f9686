#pragma once
// File helpers: whole-file writes that never leave a half-written file, and bounded reads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::runtime {

// Writes to a temporary file in the same folder, flushes it to disk and renames it over `path`,
// so a failure keeps the old content. `mode` is applied to the new file.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                               std::filesystem::perms mode = static_cast<std::filesystem::perms>(0644));

// Creates `dir` with its missing parents, each owner-only, and takes group and other access away
// from `dir` itself when it already exists with some.
Result<void> make_private_dir(const std::filesystem::path& dir);

// Reads a whole regular file, failing (code "file_too_large") past `max_bytes`.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = 64ull << 20);

inline constexpr std::string_view kNotFoundCode = "file_not_found";
inline constexpr std::string_view kTooLargeCode = "file_too_large";

// The errno of a failed system call, carried by the errors of these helpers through any wraps.
struct SystemErrno {
  int value = 0;
};

// "<op> <path>: <reason>", carrying the errno (and kNotFoundCode for ENOENT).
Error os_error(std::string_view op, const std::filesystem::path& path, int err);

// The errno behind `error`; 0 when no system call failed.
int system_errno(const Error& error);

// "<path>.invalid-YYYYMMDD-hhmmss" in local time: the name under which a file the program cannot
// accept is kept, so the user's data in it is never lost.
std::string kept_invalid_name(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

}  // namespace quillary::runtime
