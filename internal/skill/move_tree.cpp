/*
 * Moves a folder tree. It tries one rename first. If that fails and nothing exists at the target,
 * it falls back to a copy followed by removal of the source. copyTree walks the source depth
 * first, keeping an explicit stack of paths relative to `from`. copy_entry recreates each entry by
 * its lstat type: links as links, folders through makeDirs and chmod, regular files through
 * copy_file. The cancellation context is checked before each entry, so a long copy can stop part
 * way, and moveTree then removes the partial copy.
 */
#include "skill/move_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "runtime/unique_fd.h"
#include "skill/paths.h"

namespace quillary::skill {

namespace fs = std::filesystem;

namespace {

// Puts a raw errno into the generic category so fsError can compare it with std::errc; ENOENT, for
// example, comes out as a file_not_found error.
runtime::Error errno_error(std::string_view what, const fs::path& path, int err) {
  return fsError(what, path, std::error_code(err, std::generic_category()));
}

runtime::Result<void> copy_file(const fs::path& from, const fs::path& to, mode_t mode) {
  // No following of a link swapped in since the entry was examined, and no blocking on a FIFO.
  runtime::UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!source.valid()) return runtime::fail(errno_error("open", from, errno));
  struct stat st {};
  // fstat on the open descriptor checks the very file that will be read, not the name, which could
  // be swapped between two calls.
  if (::fstat(source.get(), &st) != 0) return runtime::fail(errno_error("stat", from, errno));
  if (!S_ISREG(st.st_mode)) return runtime::fail(runtime::Error(fmt::format("copy {}: not a regular file", from.string())));
  // O_TRUNC with O_CREAT overwrites a regular file already at `to`, while O_NOFOLLOW refuses a
  // link planted at that name; a newly created file gets `mode` less the umask.
  runtime::UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!target.valid()) return runtime::fail(errno_error("create", to, errno));
  char buffer[64 * 1024];
  while (true) {
    ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return runtime::fail(errno_error("read", from, errno));
    }
    if (n == 0) break;
    // write may store fewer bytes than asked, so off advances until all n bytes of this read are
    // written, and an EINTR retries the same write.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(target.get(), buffer + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return runtime::fail(errno_error("write", to, errno));
      }
      off += w;
    }
  }
  // Both descriptors are closed before either failure is reported, and each errno is saved at once
  // because the next close may overwrite it.
  int source_close = source.close();
  int source_errno = errno;
  int target_close = target.close();
  int target_errno = errno;
  if (source_close != 0) return runtime::fail(errno_error("close", from, source_errno));
  if (target_close != 0) return runtime::fail(errno_error("close", to, target_errno));
  return {};
}

runtime::Result<void> copy_entry(const fs::path& source, const fs::path& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return runtime::fail(errno_error("lstat", source, errno));
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  mode_t mode = st.st_mode & 07777;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    // The link text is copied as it stands and its target is never opened, so a relative link
    // stays relative to its new place.
    fs::path link_text = fs::read_symlink(source, ec);
    if (ec) return runtime::fail(fsError("readlink", source, ec));
    fs::create_symlink(link_text, target, ec);
    if (ec) return runtime::fail(fsError("symlink", target, ec));
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    if (auto made = makeDirs(target, mode); !made) return made;
    // mkdir applies the umask; the copy keeps the original bits.
    if (::chmod(target.c_str(), mode) != 0) return runtime::fail(errno_error("chmod", target, errno));
    return {};
  }
  if (S_ISREG(st.st_mode)) return copy_file(source, target, mode);
  // Devices, FIFOs and sockets have no place in a skill and cannot be copied faithfully.
  return runtime::fail(runtime::Error(fmt::format("copy {}: not a regular file, folder or link", source.string())));
}

}  // namespace

runtime::Result<void> copyTree(const runtime::Context& ctx, const fs::path& from, const fs::path& to) {
  // Relative paths below `from`, visited depth first in name order.
  std::vector<fs::path> stack{fs::path()};
  while (!stack.empty()) {
    if (auto err = ctx.err()) return runtime::fail(*err);
    fs::path rel = std::move(stack.back());
    stack.pop_back();
    // The root entry uses `from` and `to` as given, because appending an empty relative path would
    // add a trailing separator.
    fs::path source = rel.empty() ? from : from / rel;
    fs::path target = rel.empty() ? to : to / rel;
    if (auto copied = copy_entry(source, target); !copied) return copied;

    std::error_code ec;
    // symlink_status keeps a link to a folder a leaf: it was copied as a link above and is never
    // descended into.
    if (!fs::is_directory(fs::symlink_status(source, ec))) continue;
    std::vector<fs::path> names;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename());
    if (ec) return runtime::fail(fsError("open", source, ec));
    std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    // Names are pushed in reverse so the smallest is popped first: b, a, c sort to a, b, c, are
    // pushed c, b, a, and a is copied next with its whole subtree before b.
    for (auto it = names.rbegin(); it != names.rend(); ++it) stack.push_back(rel / *it);
  }
  return {};
}

runtime::Result<void> moveTree(const runtime::Context& ctx, const fs::path& from, const fs::path& to) {
  if (auto err = ctx.err()) return runtime::fail(*err);
  // Within one file system the rename moves the whole tree in a single step, with no copying.
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  int rename_errno = errno;
  // Never copy into, and then clean away, something that was already there.
  std::error_code probe;
  // Any existing entry at `to`, even a dangling link, blocks the fallback, and the rename's own
  // errno is reported.
  if (fs::symlink_status(to, probe).type() != fs::file_type::not_found) {
    return runtime::fail(errno_error("rename", from, rename_errno));
  }
  // Across file systems a rename cannot work: copy, then remove the original.
  if (auto copied = copyTree(ctx, from, to); !copied) {
    // The partial copy is removed best effort, so `from` is left as it was and the copy error is
    // the result.
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return copied;
  }
  std::error_code ec;
  // The source is removed only after every entry has been copied.
  fs::remove_all(from, ec);
  if (ec) return runtime::fail(fsError("remove", from, ec));
  return {};
}

}  // namespace quillary::skill
