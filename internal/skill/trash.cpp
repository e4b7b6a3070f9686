/*
 * Moves deleted skills into a trash folder and later removes the entries that have expired. Delete
 * reads the managed skill and checks a revision if one is given. It then picks a free entry name
 * made of the deletion stamp and the skill's name, and moves the whole folder there. CleanupTrash
 * lists the trash folder and removes each real folder whose deletion time falls before the
 * retention cutoff. Both check WritesEnabled first and then hold write_mu_ for their whole run.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/move_tree.h"
#include "skill/paths.h"
#include "skill/rules.h"
#include "skill/trash_time.h"

namespace quillary::skill {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// More entries of one name within one nanosecond than this means something else is wrong.
constexpr int kMaxTrashSuffix = 10000;

chr::system_clock::time_point modification_time(const struct stat& st) {
  // Adds the stat seconds and nanoseconds, then casts to the system clock's tick, which truncates
  // if that tick is coarser.
  auto since_epoch = chr::seconds(st.st_mtim.tv_sec) + chr::nanoseconds(st.st_mtim.tv_nsec);
  return chr::system_clock::time_point(chr::duration_cast<chr::system_clock::duration>(since_epoch));
}

// `now` minus `retention`, held at the clock's minimum rather than wrapping around.
chr::system_clock::time_point cutoff_before(chr::system_clock::time_point now, chr::nanoseconds retention) {
  auto earliest = chr::system_clock::time_point::min();
  auto span = chr::duration_cast<chr::system_clock::duration>(retention);
  // Comparing now with earliest + span avoids computing now - span, which would overflow when the
  // retention reaches past the clock's minimum.
  if (now <= earliest + span) return earliest;
  return now - span;
}

}  // namespace

// Creates the trash folder, then tries "<stamp>-<name>", then "-2", "-3" and so on, returning the
// first name nothing occupies. For example, a second delete of "digest" at the same instant gets
// "...-digest-2".
runtime::Result<fs::path> Loader::uniqueTrashPath(std::string_view name, chr::system_clock::time_point at) const {
  if (auto made = makeDirs(trash_dir_, 0755); !made) return runtime::fail(made.error().wrap("skill: create trash"));
  std::string first = formatTrashTimestamp(at) + "-" + std::string(name);
  std::string candidate = first;
  for (int suffix = 2; suffix <= kMaxTrashSuffix; ++suffix) {
    fs::path path = trash_dir_ / candidate;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the name still counts as taken.
    fs::file_status status = fs::symlink_status(path, ec);
    // The type is tested before ec, so a missing path counts as free whether or not ec also
    // reports it.
    if (status.type() == fs::file_type::not_found) return path;
    if (ec) return runtime::fail(fsError("lstat", path, ec).wrap("skill: inspect trash target"));
    candidate = fmt::format("{}-{}", first, suffix);
  }
  return runtime::fail(runtime::Error(fmt::format("skill: inspect trash target: no free name for {}", first)));
}

// Returns the trash entry's path. An empty revision skips the check; any other must match the
// current SKILL.md bytes.
runtime::Result<fs::path> Loader::Delete(const runtime::Context& ctx, std::string_view name, std::string_view given_revision) {
  if (!WritesEnabled()) return runtime::fail(error(Err::WritesDisabled));
  std::lock_guard lock(write_mu_);
  auto managed = readManaged(ctx, name);
  if (!managed) return std::unexpected(managed.error());
  if (!given_revision.empty()) {
    if (auto ok = checkRevision(given_revision, managed->bytes); !ok) return std::unexpected(ok.error());
  }
  // The entry is named after the skill's name, not its folder, so folder "folder" holding
  // "paper-digest" becomes "<stamp>-paper-digest".
  auto entry = uniqueTrashPath(managed->skill.name, clock_.now());
  if (!entry) return std::unexpected(entry.error());
  if (auto moved = moveTree(ctx, managed->skill.dir, *entry); !moved) {
    return runtime::fail(moved.error().wrap("skill: move to trash"));
  }
  return *entry;
}

// A retention of zero or less turns cleanup off, and a missing trash folder counts as already
// clean.
runtime::Result<void> Loader::CleanupTrash(const runtime::Context& ctx, chr::system_clock::time_point now) {
  if (!WritesEnabled() || trash_retention_ <= chr::nanoseconds::zero()) return {};
  std::lock_guard lock(write_mu_);

  std::vector<std::string> names;
  std::error_code ec;
  // Names are gathered and sorted first, so removal runs in a fixed order and never disturbs an
  // open directory iteration.
  for (fs::directory_iterator it(trash_dir_, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return runtime::fail(fsError("open", trash_dir_, ec).wrap("skill: read trash"));
  std::sort(names.begin(), names.end());

  auto cutoff = cutoff_before(now, trash_retention_);
  for (const std::string& name : names) {
    // Cancellation is checked before each entry; entries removed earlier stay removed.
    if (auto err = ctx.err()) return runtime::fail(*err);
    fs::path path = trash_dir_ / name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not S_ISDIR and is left alone below.
    if (::lstat(path.c_str(), &st) != 0) {
      auto cause = fsError("lstat", path, std::error_code(errno, std::generic_category()));
      return runtime::fail(cause.rewrap(fmt::format("skill: stat trash entry {}: {}", name, cause.message())));
    }
    // Only folders are entries; a file or a link lying here is not ours to remove.
    if (!S_ISDIR(st.st_mode)) continue;
    // A name without a valid stamp falls back to the folder's modification time. For example,
    // "nodash" touched in 2020 goes, while "nodash-recent" touched an hour ago stays.
    auto deleted_at = trashTimestamp(name).value_or(modification_time(st));
    // An entry exactly at the cutoff is kept; only strictly older ones are removed.
    if (deleted_at >= cutoff) continue;
    if (!isWithin(trash_dir_, path)) return runtime::fail(error(Err::Invalid, fmt::format("trash path {}", path.string())));
    fs::remove_all(path, ec);
    if (ec) {
      auto cause = fsError("remove", path, ec);
      return runtime::fail(cause.rewrap(fmt::format("skill: clean trash {}: {}", name, cause.message())));
    }
  }
  return {};
}

}  // namespace quillary::skill
