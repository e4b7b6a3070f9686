#pragma once
// Path checks of the write side: a skill's folder and file must lie inside the skills root and be
// no symbolic links, so a name or a planted link cannot point a write or a delete elsewhere.

#include <filesystem>
#include <sys/types.h>

#include "runtime/error.h"
#include "skill/skill.h"

namespace quillary::skill {

// Lexically cleaned, without a trailing separator (but "/" stays "/").
std::filesystem::path cleanPath(const std::filesystem::path& path);

// Whether `path` lies inside `root` (or is `root`), judged on the texts alone.
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path);

// Creates `dir` and its missing parents with `mode`.
runtime::Result<void> makeDirs(const std::filesystem::path& dir, mode_t mode);

// The path of the skill's SKILL.md once its folder is known to lie inside `root` without links.
runtime::Result<std::filesystem::path> safeSkillFile(const std::filesystem::path& root, const Skill& skill);

// Creates the skills root when missing; gives its absolute path with links resolved.
runtime::Result<std::filesystem::path> ensureRoot(const std::filesystem::path& root);

// An error value for a failed file-system call, "what path: reason".
runtime::Error fsError(std::string_view what, const std::filesystem::path& path, const std::error_code& ec);

}  // namespace quillary::skill
