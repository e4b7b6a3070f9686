#pragma once
// SHA-256 in lower-case hex: revisions of edited files, checks of copied and installed files.

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::runtime {

std::string sha256_hex(std::string_view bytes);

// The file's bytes, read in pieces so any size hashes in little memory; an error when the file
// cannot be opened or read.
Result<std::string> file_sha256(const std::filesystem::path& path);

}  // namespace quillary::runtime
