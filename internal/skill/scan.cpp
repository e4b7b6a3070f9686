/*
 * Finds skills by walking the configured folder for files named SKILL.md, parsing each one, and
 * settling name clashes. walk_tree hands each non-folder entry to a visitor, and Scan parses the
 * SKILL.md entries through parseFile. A bad file becomes one diagnostic instead of failing the
 * scan. A failure at folder level fails the whole scan, except a missing path, which counts as no
 * skills. List, Get and ExpandInvocation each start a fresh Scan, so every call reads the disk
 * again.
 */
#include <algorithm>

#include <fmt/format.h>

#include "prompt/load.h"
#include "runtime/file.h"
#include "runtime/format.h"
#include "skill/catalogue.h"
#include "skill/document.h"
#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/paths.h"

namespace quillary::skill {

namespace fs = std::filesystem;

namespace {

struct WalkEntry {
  fs::path path;
  fs::file_type type;
};

// not_exist lets the scan treat a vanished or missing folder as empty, while any other walk error
// fails it.
struct WalkFailure {
  runtime::Error err;
  bool not_exist = false;
};

WalkFailure walk_failure(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return {fsError(what, path, ec), ec == std::errc::no_such_file_or_directory};
}

// The entries of one folder in ascending byte order of their names, typed without following links.
std::expected<std::vector<WalkEntry>, WalkFailure> list_folder(const fs::path& folder) {
  std::vector<WalkEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status types a link as a link, so walk_tree visits it as a leaf and never enters it.
    fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(walk_failure("lstat", it->path(), ec));
    entries.push_back({folder / it->path().filename(), status.type()});
  }
  if (ec) return std::unexpected(walk_failure("open", folder, ec));
  // Sorting compares the bytes of the native names, with no locale involved.
  std::sort(entries.begin(), entries.end(), [](const WalkEntry& a, const WalkEntry& b) {
    return a.path.filename().native() < b.path.filename().native();
  });
  return entries;
}

// Depth first in name order with an explicit stack; links to folders are not entered. The root
// itself may be a link: it is the configured place, and the write side resolves it too.
template <class Visit>
std::expected<void, WalkFailure> walk_tree(const fs::path& root, Visit&& visit) {
  std::error_code ec;
  // fs::status follows links, so a linked root is entered. A root below a regular file fails here
  // with an error other than ENOENT.
  fs::file_status root_status = fs::status(root, ec);
  if (ec) return std::unexpected(walk_failure("stat", root, ec));
  // A root that exists but is not a folder yields no entries and no error.
  if (!fs::is_directory(root_status)) return {};
  std::vector<WalkEntry> stack{{root, fs::file_type::directory}};
  while (!stack.empty()) {
    WalkEntry entry = std::move(stack.back());
    stack.pop_back();
    if (entry.type != fs::file_type::directory) {
      visit(entry);
      continue;
    }
    auto children = list_folder(entry.path);
    if (!children) return std::unexpected(std::move(children.error()));
    // Children are pushed in reverse, so the smallest name is popped and handled first.
    for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back(std::move(*it));
  }
  return {};
}

bool is_local(const Skill& skill) { return skill.source == kSourceLocal; }

std::string skill_file_of(const Skill& skill) { return (fs::path(skill.dir) / kSkillFileName).string(); }

}  // namespace

Loader::Loader(fs::path dir, fs::path trash_dir, std::int64_t max_write_bytes, std::chrono::nanoseconds trash_retention,
               runtime::Clock& clock)
    : dir_(std::move(dir)),
      trash_dir_(std::move(trash_dir)),
      max_write_bytes_(max_write_bytes),
      trash_retention_(trash_retention),
      clock_(clock) {}

std::shared_ptr<Loader> NewManagedLoader(fs::path dir, const fs::path& state_root, std::int64_t max_write_bytes,
                                         std::int64_t retention_days, runtime::Clock& clock) {
  // Values below 1 mean the defaults.
  if (max_write_bytes < 1) max_write_bytes = kDefaultMaxWriteBytes;
  if (retention_days < 1) retention_days = kDefaultTrashRetentionDays;
  // Beyond this many days the retention no longer fits in nanoseconds; nothing that old exists.
  constexpr std::int64_t kMaxRetentionDays = 100000;
  retention_days = std::min(retention_days, kMaxRetentionDays);
  // For example, 30 days is 720 hours, about 2.6e15 ns. The cap of 100000 days is about 8.6e18 ns,
  // just within int64.
  auto retention = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24) * retention_days);
  return std::make_shared<Loader>(std::move(dir), state_root / "data" / "skill-trash", max_write_bytes, retention, clock);
}

std::uint64_t Loader::readLimit() const {
  // A read may take at least kMinReadLimitBytes, even when the write limit is smaller or not
  // positive.
  return std::max<std::uint64_t>(kMinReadLimitBytes, max_write_bytes_ > 0 ? static_cast<std::uint64_t>(max_write_bytes_) : 0);
}

runtime::Result<Skill> Loader::parseFile(const fs::path& path) const {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return runtime::fail(fsError("lstat", path, ec));
  // A linked SKILL.md becomes a diagnostic and is never read.
  if (fs::is_symlink(status)) return runtime::fail(error(Err::Invalid, "SKILL.md is symlink"));
  auto bytes = runtime::read_file(path, readLimit());
  if (!bytes) return std::unexpected(bytes.error());
  auto split = splitDocument(*bytes);
  if (!split) return std::unexpected(split.error());

  Skill skill;
  fs::path folder = path.parent_path();
  skill.dir = folder.string();
  // The folder name is the default name; in the tests, a name given in the frontmatter replaces
  // it.
  skill.name = folder.filename().string();
  skill.body = std::string(prompt::TrimSpace(split->body));
  if (split->has_frontmatter) parseFrontmatter(split->frontmatter, skill);
  // A file without a source field counts as marketplace.
  if (skill.source.empty()) skill.source = std::string(kSourceMarketplace);
  return skill;
}

runtime::Result<ScanResult> Loader::Scan() const {
  ScanResult result;
  if (dir_.empty()) return result;
  std::vector<Skill> parsed;
  auto walked = walk_tree(cleanPath(dir_), [&](const WalkEntry& entry) {
    if (entry.path.filename() != kSkillFileName) return;
    auto skill = parseFile(entry.path);
    if (skill) {
      parsed.push_back(std::move(*skill));
    } else {
      result.diagnostics.push_back({entry.path.string(), std::move(skill.error())});
    }
  });
  if (!walked) {
    // A root that is missing, or a folder that vanished mid-walk, is simply no skills.
    if (walked.error().not_exist) return ScanResult{};
    return runtime::fail(walked.error().err.wrap("skill"));
  }

  // A skill from elsewhere shadows a local one of the same name; among equals the walk order wins.
  std::stable_sort(parsed.begin(), parsed.end(), [](const Skill& a, const Skill& b) {
    if (a.name != b.name) return a.name < b.name;
    return !is_local(a) && is_local(b);
  });
  for (Skill& skill : parsed) {
    // After the sort, equal names sit next to each other, so comparing with the last kept skill
    // finds each duplicate, and the dropped one gets a diagnostic naming both files.
    if (!result.skills.empty() && result.skills.back().name == skill.name) {
      const Skill& kept = result.skills.back();
      result.diagnostics.push_back(
          {skill_file_of(skill), runtime::Error(fmt::format("技能名 {} 冲突:保留 {},丢弃 {}(不覆盖)", runtime::quote(skill.name),
                                                             skill_file_of(kept), skill_file_of(skill)))});
      continue;
    }
    result.skills.push_back(std::move(skill));
  }
  return result;
}

runtime::Result<std::vector<Skill>> Loader::List() const {
  auto scanned = Scan();
  if (!scanned) return std::unexpected(scanned.error());
  return std::move(scanned->skills);
}

std::optional<Skill> Loader::Get(std::string_view name) const {
  auto skills = List();
  // A failed scan reads as an unknown skill.
  if (!skills) return std::nullopt;
  for (Skill& skill : *skills) {
    if (skill.name == name) return std::move(skill);
  }
  return std::nullopt;
}

Invocation Loader::ExpandInvocation(std::string_view message) const {
  auto parts = splitInvocation(message);
  // Text not shaped as an invocation, or naming no loaded skill, passes through unchanged with an
  // empty skill name.
  if (!parts) return {std::string(message), {}};
  auto skill = Get(parts->name);
  if (!skill) return {std::string(message), {}};
  return {expandSkill(*skill, parts->rest), skill->name};
}

}  // namespace quillary::skill
