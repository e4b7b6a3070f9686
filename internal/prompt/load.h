#pragma once
// Prompt texts by name. A file of that name under `config` in the working folder takes the place
// of the copy carried in the program, so prompts can be tuned without a new build.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillary::prompt {

// Prompts are a few kilobytes; a larger file on disk is not a prompt and is not read.
inline constexpr std::uint64_t kMaxPromptBytes = 1 << 20;

// The text of `name`, a path below `config` such as "prompts/compact_user.md": the file on disk
// when it can be read, else the carried copy, else empty. Trimmed of white space at both ends.
std::string Load(std::string_view name);

// The same with `base` in place of the working folder.
std::string LoadFrom(const std::filesystem::path& base, std::string_view name);

// `text` without Unicode white space at either end.
std::string_view TrimSpace(std::string_view text);

}  // namespace quillary::prompt
