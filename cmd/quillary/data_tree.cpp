/*
 * Filesystem helpers for moving a data folder. A stack-based walk (walkTree) feeds copyTree,
 * treeSizes and dirSize, and verifyTree compares two trees first by the size map of each and then
 * by the SHA-256 of each file. copyTree creates folders owner-only and hands each regular file to
 * a pluggable copier, copyRegularFile by default. Only after the walk does it restore the recorded
 * folder modes, children before parents. The path helpers compare lexically cleaned paths without
 * touching the disk, while renameRetry, diskFreeBytes and sameDevice query the file system, and
 * failures come back as errors naming the operation, the path and the system message.
 */
#include "cmd/quillary/data_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "runtime/digest.h"
#include "runtime/unique_fd.h"

namespace quillary::cmd {
namespace fs = std::filesystem;

namespace {

// Copy buffer size: 64 << 10 = 65536 bytes, held on the stack once per copyRegularFile call.
constexpr std::size_t kChunk = 64 << 10;

// Gives messages of the form "open /x/y: <system text>". Callers pass errno right after the
// failing call, before another call can change it.
std::string errnoText(const char* what, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// Reads up to `size` bytes, retrying interrupted reads; -1 with errno set on failure.
ssize_t readSome(int fd, char* buf, std::size_t size) {
  ssize_t n;
  // A signal before any byte arrives makes read fail with EINTR, so the same request is repeated;
  // 0 still means end of file.
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Loops because write may take fewer bytes than asked: after 40000 of 65536 bytes the pointer
// moves 40000 on and the remaining 25536 go next. Returns false with errno left by the failing
// write.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

using Visit = std::function<runtime::Result<void>(const fs::path& path, const fs::path& rel, fs::file_type type)>;

// Every entry under `root`, parents before children, links not followed. Strict: the first
// error of the walk or of `visit` ends it. Tolerant: folders that cannot be read are skipped.
runtime::Result<void> walkTree(const fs::path& root, const Visit& visit, bool strict) {
  // A stack replaces recursion. Each popped folder has all its entries visited before any
  // subfolder is opened, and the last folder pushed is opened first, so the order is depth-first,
  // unsorted, but always parent before contents.
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    // For an unreadable folder ec is set and the loop below never runs; only strict mode turns
    // that into an error after the loop.
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code sec;
      // symlink_status reports a link as a link, so a link to a folder is never pushed and the
      // walk cannot loop through one.
      auto type = it->symlink_status(sec).type();
      if (sec) {
        if (strict) return runtime::fail(fmt::format("stat {}: {}", it->path().string(), sec.message()));
        continue;
      }
      // rel is taken against the walk's root: root /d and entry /d/sub/b.txt give sub/b.txt. An
      // error from visit ends the walk in both modes.
      if (auto r = visit(it->path(), it->path().lexically_relative(root), type); !r) return r;
      if (type == fs::file_type::directory) pending.push_back(it->path());
    }
    // Also catches a failure while advancing the iterator partway through a folder.
    if (ec && strict) return runtime::fail(fmt::format("read dir {}: {}", dir.string(), ec.message()));
  }
  return {};
}

}  // namespace

// Example: "/a/./c/../b/" normalizes to "/a/b/", whose filename is empty, so the parent "/a/b" is
// returned. "/" has no relative path and stays as it is.
fs::path cleanPath(const fs::path& p) {
  fs::path out = p.lexically_normal();
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

runtime::Result<void> copyRegularFile(const fs::path& source, const fs::path& destination) {
  runtime::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return runtime::fail(errnoText("open", source, errno));
  struct stat st {};
  // fstat on the open descriptor gives the mode of the very file being read.
  if (::fstat(in.get(), &st) != 0) return runtime::fail(errnoText("stat", source, errno));
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return runtime::fail(fmt::format("mkdir {}: {}", destination.parent_path().string(), ec.message()));
  // Owner-only while the bytes go in; then the source's mode, so a file that held keys for its
  // owner alone still does.
  runtime::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.valid()) return runtime::fail(errnoText("create", destination, errno));
  // Only the bits under 0777 are copied, so setuid, setgid and sticky are dropped. The descriptor
  // is already open for writing, so the writes below still work when the new mode, such as 0400,
  // denies the owner write access.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return runtime::fail(errnoText("chmod", destination, errno));
  std::array<char, kChunk> buf;
  while (true) {
    ssize_t n = readSome(in.get(), buf.data(), buf.size());
    if (n < 0) return runtime::fail(errnoText("read", source, errno));
    if (n == 0) break;
    if (!writeAll(out.get(), buf.data(), static_cast<std::size_t>(n))) {
      return runtime::fail(errnoText("write", destination, errno));
    }
  }
  // A full disk may only show when the file is closed.
  if (out.close() != 0) return runtime::fail(errnoText("close", destination, errno));
  return {};
}

runtime::Result<void> copyTree(const fs::path& source, const fs::path& target, const CopyFileFn& copy) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return runtime::fail(fmt::format("mkdir {}: {}", target.string(), ec.message()));
  // Folders are owner-only while they fill and take the source's mode once their contents are
  // in, deepest first, so a folder without write access for its owner can still be filled.
  std::vector<std::pair<fs::path, fs::perms>> modes{{target, fs::status(source, ec).permissions()}};
  if (ec) return runtime::fail(fmt::format("stat {}: {}", source.string(), ec.message()));
  // The target is set to 0700 even if it already existed with another mode; the mode recorded for
  // it, that of source, is put back last.
  fs::permissions(target, fs::perms::owner_all, ec);
  if (ec) return runtime::fail(fmt::format("chmod {}: {}", target.string(), ec.message()));
  auto walked = walkTree(
      source,
      [&](const fs::path& path, const fs::path& rel, fs::file_type type) -> runtime::Result<void> {
        fs::path dest = target / rel;
        if (type == fs::file_type::directory) {
          std::error_code sec;
          auto mode = fs::symlink_status(path, sec).permissions();
          if (sec) return runtime::fail(fmt::format("stat {}: {}", path.string(), sec.message()));
          // mkdir asks for 0700, reduced by the umask. An existing folder is accepted, so copying
          // over part of a tree goes on; such a folder keeps its current mode until the final
          // pass.
          if (::mkdir(dest.c_str(), 0700) != 0 && errno != EEXIST) {
            return runtime::fail(errnoText("mkdir", dest, errno));
          }
          modes.emplace_back(dest, mode);
          return {};
        }
        // Only regular files reach the copier. Links, pipes, sockets and devices return success
        // without being copied.
        if (type == fs::file_type::regular) return copy(path, dest);
        return {};
      },
      true);
  if (!walked) return walked;
  // A folder is recorded only after its parent, so walking the list backwards sets each folder's
  // mode before its parent's and the target's last. If the walk fails, the folders are left
  // owner-only.
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
    fs::permissions(it->first, it->second, ec);
    if (ec) return runtime::fail(fmt::format("chmod {}: {}", it->first.string(), ec.message()));
  }
  return {};
}

runtime::Result<std::map<std::string, std::uint64_t>> treeSizes(const fs::path& root) {
  std::map<std::string, std::uint64_t> sizes;
  auto walked = walkTree(
      root,
      [&](const fs::path& path, const fs::path& rel, fs::file_type type) -> runtime::Result<void> {
        if (type != fs::file_type::regular) return {};
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        if (ec) return runtime::fail(fmt::format("stat {}: {}", path.string(), ec.message()));
        // generic_string keys use "/" as separator, e.g. "sub/b.txt", and the map keeps them
        // sorted.
        sizes[rel.generic_string()] = size;
        return {};
      },
      true);
  if (!walked) return std::unexpected(walked.error());
  return sizes;
}

runtime::Result<void> verifyTree(const fs::path& source, const fs::path& target) {
  auto from = treeSizes(source);
  if (!from) return std::unexpected(from.error());
  auto to = treeSizes(target);
  if (!to) return std::unexpected(to.error());
  // The target's count comes first: a target missing one of two files gives "... 1 != 2".
  if (from->size() != to->size()) return runtime::fail(fmt::format("文件数不符: {} != {}", to->size(), from->size()));
  for (const auto& [rel, size] : *from) {
    auto it = to->find(rel);
    // A name missing from the target counts as size 0, so with equal counts a renamed file shows
    // up as a size mismatch on its old name.
    if ((it == to->end() ? 0 : it->second) != size) return runtime::fail("文件大小不符: " + rel);
  }
  // Hashing starts only once all names and sizes agree, so the full reads are spent only on trees
  // that already match; files go in sorted name order.
  for (const auto& [rel, size] : *from) {
    auto a = runtime::file_sha256(source / rel);
    if (!a) return std::unexpected(a.error());
    auto b = runtime::file_sha256(target / rel);
    if (!b) return std::unexpected(b.error());
    if (*a != *b) return runtime::fail("文件内容不符: " + rel);
  }
  return {};
}

std::uint64_t dirSize(const fs::path& root) {
  std::uint64_t total = 0;
  (void)walkTree(
      root,
      [&](const fs::path& path, const fs::path&, fs::file_type type) -> runtime::Result<void> {
        if (type != fs::file_type::regular) return {};
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        // A file that vanishes or cannot be stat'ed adds nothing rather than failing the total.
        if (!ec) total += size;
        return {};
      },
      false);
  return total;
}

bool samePath(const fs::path& a, const fs::path& b) { return cleanPath(a) == cleanPath(b); }

bool pathWithin(const fs::path& parent, const fs::path& child) {
  fs::path rel = cleanPath(child).lexically_relative(cleanPath(parent));
  // The relative path is empty when one path is absolute and the other relative, and "." when both
  // clean to the same folder; neither case is strictly inside.
  if (rel.empty() || rel == ".") return false;
  // Only the first component matters: "/a" and "/a/../b" clean to "/a" and "/b", giving "../b",
  // which is outside.
  return *rel.begin() != "..";
}

runtime::Result<void> renameRetry(const fs::path& source, const fs::path& destination, int attempts,
                                  const WaitFn& wait) {
  std::error_code ec;
  // At least one attempt is made even when attempts is 0 or less.
  for (int i = 0; i < std::max(attempts, 1); ++i) {
    fs::rename(source, destination, ec);
    if (!ec) return {};
    // EXDEV leaves the loop before any wait, so the returned error carries cross_device_link.
    if (ec == std::errc::cross_device_link) break;
    // The folder may be held open for a moment (a virus scanner, an indexer).
    if (wait) wait(std::chrono::seconds(1));
    else std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // ec holds the last failure and travels as the payload, so callers can test the std::error_code
  // and not only the text.
  return runtime::fail(runtime::Error::with_payload(
      ec, fmt::format("rename {} {}: {}", source.string(), destination.string(), ec.message())));
}

// The unit is chosen from the raw byte count before rounding, so 1048575 bytes prints "1024.0KB",
// not "1.0MB", and 1000 bytes prints "1.0KB".
std::string fmtSize(std::uint64_t bytes) {
  auto n = static_cast<double>(bytes);
  if (bytes >= (1ull << 30)) return fmt::format("{:.1f}GB", n / (1ull << 30));
  if (bytes < (1ull << 20)) return fmt::format("{:.1f}KB", n / 1024);
  return fmt::format("{:.1f}MB", n / (1ull << 20));
}

std::optional<std::uint64_t> diskFreeBytes(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize, multiplied in 64
  // bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool sameDevice(const fs::path& a, const fs::path& b) {
  auto device = [](fs::path p) -> std::optional<dev_t> {
    p = cleanPath(p);
    struct stat st {};
    // Climbs only while the error is ENOENT: for /t/not/yet it tries /t/not, then /t. Any other
    // error, or reaching a path with no relative part, gives no device, and then the result is
    // false.
    while (::stat(p.c_str(), &st) != 0) {
      if (errno != ENOENT || !p.has_relative_path()) return std::nullopt;
      p = p.parent_path();
    }
    return st.st_dev;
  };
  auto da = device(a);
  auto db = device(b);
  return da && db && *da == *db;
}

}  // namespace quillary::cmd
