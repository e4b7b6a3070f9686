/*
 * Holds the path helpers of the write side: lexical cleaning and containment, folder creation, and
 * the lookup of a skill's SKILL.md. safeSkillFile checks a skill in layers. A lexical test places
 * its folder under the root, and a linked skill folder is refused. A canonical test then resolves
 * links further up the path, and a linked SKILL.md is refused. ensureRoot creates the root and
 * returns its canonical form for later comparisons.
 */
#include "skill/paths.h"

#include <cerrno>
#include <sys/stat.h>

#include <fmt/format.h>

#include "skill/errors.h"

namespace quillary::skill {

namespace fs = std::filesystem;

runtime::Error fsError(std::string_view what, const fs::path& path, const std::error_code& ec) {
  std::string text = fmt::format("{} {}: {}", what, path.string(), ec.message());
  // Only ENOENT gets the file_not_found code, so callers can tell a missing path from other
  // failures.
  if (ec == std::errc::no_such_file_or_directory) return runtime::Error::coded("file_not_found", std::move(text));
  return runtime::Error(std::move(text));
}

fs::path cleanPath(const fs::path& path) {
  fs::path clean = path.lexically_normal();
  // lexically_normal leaves a trailing separator as an empty filename, so "a/b/" becomes "a/b";
  // "/" has no relative path and stays "/".
  if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
  // A non-empty input never comes back empty: it falls back to "." so it still names a folder,
  // while an empty input stays empty.
  if (clean.empty() && !path.empty()) clean = ".";
  return clean;
}

bool isWithin(const fs::path& root, const fs::path& path) {
  fs::path clean_root = cleanPath(root);
  fs::path clean_path = cleanPath(path);
  // An absolute and a relative path are never related, whatever their texts.
  if (clean_root.is_absolute() != clean_path.is_absolute()) return false;
  fs::path rel = clean_path.lexically_relative(clean_root);
  // An empty result means no relation could be worked out, and a path equal to the root gives "."
  // and passes. For example, root /s with path /s/a/b gives a/b and passes, while path /t gives
  // ../t and fails.
  if (rel.empty() || rel.is_absolute()) return false;
  return *rel.begin() != "..";
}

runtime::Result<void> makeDirs(const fs::path& dir, mode_t mode) {
  fs::path clean = cleanPath(dir);
  fs::path partial;
  // Each prefix is created in turn from the first component down. EEXIST is tolerated at every
  // level, even for a file, which the is_directory check below then catches.
  for (const fs::path& part : clean) {
    partial /= part;
    if (::mkdir(partial.c_str(), mode) == 0) continue;
    int err = errno;
    if (err != EEXIST) return runtime::fail(fsError("mkdir", partial, std::error_code(err, std::generic_category())));
  }
  std::error_code ec;
  // When is_directory is false without an error code, the path exists as something other than a
  // folder and is reported as not_a_directory.
  if (!fs::is_directory(clean, ec)) {
    return runtime::fail(fsError("mkdir", clean, ec ? ec : std::make_error_code(std::errc::not_a_directory)));
  }
  return {};
}

runtime::Result<fs::path> safeSkillFile(const fs::path& root, const Skill& skill) {
  std::error_code ec;
  fs::path abs_root = cleanPath(fs::absolute(root, ec));
  if (ec) return runtime::fail(fsError("abs", root, ec).wrap("skill: resolve root"));
  fs::path abs_dir = cleanPath(fs::absolute(fs::path(skill.dir), ec));
  if (ec) return runtime::fail(fsError("abs", skill.dir, ec).wrap("skill: resolve skill dir"));
  // This lexical check comes first, so a folder reaching out through ".." is refused before the
  // disk is consulted.
  if (!isWithin(abs_root, abs_dir)) return runtime::fail(error(Err::Invalid, "skill path escapes root"));

  // Both sides of the second comparison must be canonical; a linked root would otherwise make
  // every resolved skill folder look outside it.
  fs::path real_root = fs::canonical(abs_root, ec);
  if (ec) return runtime::fail(fsError("resolve", abs_root, ec).wrap("skill: resolve root symlink"));
  fs::file_status dir_status = fs::symlink_status(abs_dir, ec);
  if (ec) return runtime::fail(fsError("lstat", abs_dir, ec).wrap("skill: stat skill dir"));
  if (fs::is_symlink(dir_status)) return runtime::fail(error(Err::Invalid, "skill directory is symlink"));
  // A link further up the path could still lead outside the root.
  fs::path real_dir = fs::canonical(abs_dir, ec);
  if (ec) return runtime::fail(fsError("resolve", abs_dir, ec).wrap("skill: resolve skill dir"));
  if (!isWithin(real_root, real_dir)) return runtime::fail(error(Err::Invalid, "skill symlink escapes root"));

  fs::path file = abs_dir / kSkillFileName;
  fs::file_status file_status = fs::symlink_status(file, ec);
  if (ec) return runtime::fail(fsError("lstat", file, ec).wrap("skill: stat SKILL.md"));
  if (fs::is_symlink(file_status)) return runtime::fail(error(Err::Invalid, "SKILL.md is symlink"));
  return file;
}

runtime::Result<fs::path> ensureRoot(const fs::path& root) {
  // Every missing level of the root is created with 0755.
  if (auto made = makeDirs(root, 0755); !made) return runtime::fail(made.error().wrap("skill: create root"));
  std::error_code ec;
  // canonical resolves links, so callers get the real location of the root.
  fs::path real = fs::canonical(root, ec);
  if (ec) return runtime::fail(fsError("resolve", root, ec).wrap("skill: resolve root"));
  return real;
}

}  // namespace quillary::skill
