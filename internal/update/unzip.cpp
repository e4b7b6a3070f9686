/*
 * Unpacks a zip archive with libzip, one entry at a time in archive order. The entry count is
 * checked against maxEntries before the folder is created. Each name is mapped through entryPath
 * and refused if it would leave the folder, and recorded Unix attributes refuse links and other
 * special files. Folders get 0755. Files are streamed in 256 KiB chunks to a descriptor that does
 * not follow links, with 0755 when any execute bit is recorded and 0644 otherwise. The bytes of
 * all entries together are held against maxUnpackedBytes. The first failure returns at once and
 * leaves whatever was already written.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "runtime/format.h"
#include "runtime/unique_fd.h"
#include "update/package.h"

namespace quillary::update {
namespace fs = std::filesystem;

namespace {

// zip_discard closes without writing back, which suits an archive opened read-only.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
constexpr std::size_t kChunk = 256 * 1024;

// The entry's path below the staging folder, or none when it would leave it. Backslashes are
// separators too: packages are made on Windows.
std::optional<fs::path> entryPath(std::string_view name) {
  // A copy, because backslashes are rewritten in place.
  std::string n(name);
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  // The prefix test also refuses names such as "..data/x", whose segments alone would pass.
  if (n.empty() || n.front() == '/' || n.starts_with("..")) return std::nullopt;
  // Refuses names such as "C:evil".
  if (n.size() >= 2 && n[1] == ':') return std::nullopt;  // a drive letter
  fs::path rel;
  std::size_t start = 0;
  // `<=` gives the text after the last '/' its own turn; a trailing '/' yields an empty last
  // segment.
  while (start <= n.size()) {
    std::size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    std::string seg = n.substr(start, end - start);
    if (seg == "..") return std::nullopt;
    // Empty and "." segments are dropped, so "a//./b/" becomes a/b.
    if (!seg.empty() && seg != ".") rel /= seg;
    start = end + 1;
  }
  // Names made only of "." and separators, such as "./", map to nothing and are refused.
  if (rel.empty()) return std::nullopt;
  return rel;
}

runtime::Error illegal(std::string_view name) {
  return runtime::Error(fmt::format("update: zip 非法路径 {}", runtime::quote(name)));
}

}  // namespace

runtime::Result<void> unzip(const fs::path& archive, const fs::path& dir, const PackageLimits& limits) {
  int zerr = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    return runtime::fail(fmt::format("update: zip 打开失败: {}", why));
  }
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  // A negative count is libzip's error result and is refused along with counts over the cap.
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries) {
    return runtime::fail(fmt::format("update: zip 条目过多: {}", count));
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return runtime::fail(ec.message());
  std::vector<char> buf(kChunk);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) return runtime::fail(fmt::format("update: zip 条目 {} 无名", i));
    std::string name(raw);
    auto rel = entryPath(name);
    if (!rel) return runtime::fail(illegal(name));
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(za.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attr);
    // For entries made on Unix, the upper 16 bits of the external attributes hold the file mode.
    // Other systems give 0, so such entries pass the type check and are judged by their name.
    mode_t recorded = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attr >> 16) : 0;
    mode_t type = recorded & S_IFMT;
    // A folder is known by a trailing separator or by a recorded folder type.
    bool is_dir = name.back() == '/' || name.back() == '\\' || type == S_IFDIR;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
      return runtime::fail(fmt::format("update: zip 含链接或特殊文件 {}", runtime::quote(name)));
    }
    fs::path target = dir / *rel;
    if (is_dir) {
      fs::create_directories(target, ec);
      if (ec) return runtime::fail(ec.message());
      // Folders always get 0755, whatever mode the archive recorded.
      fs::permissions(target, static_cast<fs::perms>(0755), ec);
      continue;
    }
    fs::create_directories(target.parent_path(), ec);
    if (ec) return runtime::fail(ec.message());
    // Example: a recorded 04775 has execute bits and gives 0755; 0666 gives 0644. Entries not made
    // on Unix have recorded 0 and give 0644.
    mode_t mode = (recorded & 0111) ? 0755 : 0644;
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0));
    if (!in) return runtime::fail(fmt::format("update: zip 读取 {}: {}", runtime::quote(name), zip_strerror(za.get())));
    // O_NOFOLLOW makes the open fail when the target already exists as a symbolic link. O_TRUNC
    // lets a later duplicate name overwrite the earlier file.
    runtime::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!out.valid()) return runtime::fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
    ::fchmod(out.get(), mode);  // the umask must not decide what the program may run
    while (true) {
      zip_int64_t got = zip_fread(in.get(), buf.data(), buf.size());
      if (got < 0) return runtime::fail(fmt::format("update: zip 读取 {}: {}", runtime::quote(name), zip_file_strerror(in.get())));
      if (got == 0) break;
      // The total runs across all entries and is checked before the chunk is written. With a cap
      // of 1000 and two entries of 600 bytes, the second chunk brings it to 1200 and returns
      // before writing.
      total += static_cast<std::uint64_t>(got);
      if (total > limits.maxUnpackedBytes) {
        return runtime::fail(fmt::format("update: 解压超过上限 {} 字节", limits.maxUnpackedBytes));
      }
      // write may take fewer bytes than asked, so the loop resends the rest and retries after
      // EINTR.
      for (zip_int64_t off = 0; off < got;) {
        ssize_t w = ::write(out.get(), buf.data() + off, static_cast<std::size_t>(got - off));
        if (w < 0) {
          if (errno == EINTR) continue;
          return runtime::fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
        }
        off += w;
      }
    }
    // The close result is checked because a write error can first appear when the file is closed.
    if (out.close() != 0) return runtime::fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
  }
  return {};
}

}  // namespace quillary::update
