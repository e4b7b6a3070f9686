#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "mcp/http_client.h"
#include "runtime/unique_fd.h"
#include "update/http_get.h"
#include "update/package.h"

namespace quillary::update {
namespace fs = std::filesystem;

namespace {

// Read size for local copies: 256 KiB per `read`.
constexpr std::size_t kChunk = 256 * 1024;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Lowercase hex, two characters per byte: 0xa5 becomes "a5". The manifest sha256 is compared as an
// exact string, so it must be lowercase too.
std::string hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

// Reads `errno`, so it must be called right after the failing system call.
runtime::Error sysError(const fs::path& p) { return runtime::Error(fmt::format("{}: {}", p.string(), std::strerror(errno))); }

// The part file: written, hashed and counted as the bytes arrive; removed on every way out.
class PartFile {
 public:
  // `limits` and `report` are kept by reference. `downloadAndUnzip` owns both and outlives the
  // part file.
  PartFile(fs::path path, std::int64_t expected, const PackageLimits& limits, const ProgressFn& report)
      : path_(std::move(path)), expected_(expected), limits_(limits), report_(report), md_(EVP_MD_CTX_new()) {}
  // The part file is removed even on success, because by then the package has been unzipped or
  // rejected.
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    fs::remove(path_, ec);
  }

  runtime::Result<void> open() {
    // `md_` is null when `EVP_MD_CTX_new` failed, which is caught here before any use.
    if (!md_ || EVP_DigestInit_ex(md_.get(), EVP_sha256(), nullptr) != 1) return runtime::fail("update: sha256 init failed");
    // `O_TRUNC` drops bytes left by an earlier interrupted download at the same path.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return runtime::fail(sysError(path_));
    return {};
  }

  // False stops the transfer; `failure` then says why.
  bool add(std::string_view bytes) {
    // Example: expected 1000, 900 bytes already counted, a 200-byte chunk. `next` is 1100, so the
    // chunk is refused before being written.
    std::uint64_t next = count_ + bytes.size();
    // Stop as soon as the archive outgrows what the manifest promised, or the cap.
    if (expected_ >= 1 && next > static_cast<std::uint64_t>(expected_)) {
      failure = sizeError(static_cast<std::int64_t>(next));
      return false;
    }
    if (next > limits_.maxDownloadBytes) {
      failure = runtime::Error(fmt::format("update: 下载超过上限 {} 字节", limits_.maxDownloadBytes));
      return false;
    }
    // `write` may take only part of the chunk. Only the bytes actually written are hashed, then
    // the rest is retried.
    while (!bytes.empty()) {
      ssize_t w = ::write(fd_, bytes.data(), bytes.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        failure = sysError(path_);
        return false;
      }
      EVP_DigestUpdate(md_.get(), bytes.data(), static_cast<std::size_t>(w));
      bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    count_ = next;
    // `expected_` may be 0 or less when unknown; the manager then shows progress as -1.
    if (report_) report_("download", static_cast<std::int64_t>(count_), expected_);
    return true;
  }

  runtime::Result<void> close() {
    // `fd_` is cleared first, so the destructor never closes the descriptor a second time, even
    // when `close` fails.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return runtime::fail(sysError(path_));
    return {};
  }

  runtime::Error sizeError(std::int64_t got) const {
    // The outer message names the wanted and received sizes. The wrapped inner error is the
    // general checksum failure.
    return runtime::Error("update: 校验失败").rewrap(fmt::format("update: 大小不符 want {} got {}: update: 校验失败", expected_, got));
  }

  // Finalises the hash, so it must be called once, after every chunk has been added.
  std::string digest() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(md_.get(), d, &n);
    return hex(d, n);
  }

  const fs::path& path() const { return path_; }
  std::uint64_t count() const { return count_; }
  std::optional<runtime::Error> failure;

 private:
  fs::path path_;
  std::int64_t expected_;
  const PackageLimits& limits_;
  const ProgressFn& report_;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md_;
  int fd_ = -1;
  std::uint64_t count_ = 0;
};

class ToPart : public mcp::HttpHandler {
 public:
  explicit ToPart(PartFile& part) : part_(part) {}
  // Only the status is kept; headers are not used.
  void on_response(int s, const std::map<std::string, std::string>&) override { status = s; }
  bool on_body(std::string_view bytes) override {
    if (status != 200) return false;  // an error page is not the package
    return part_.add(bytes);
  }
  int status = 0;

 private:
  PartFile& part_;
};

// Copies until `read` returns 0. A size or write failure inside `add` is returned with its
// recorded reason.
runtime::Result<void> copyLocal(int fd, PartFile& part) {
  std::vector<char> buf(kChunk);
  while (true) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return runtime::fail(fmt::format("read: {}", std::strerror(errno)));
    }
    if (got == 0) return {};
    if (!part.add(std::string_view(buf.data(), static_cast<std::size_t>(got)))) return runtime::fail(*part.failure);
  }
}

}  // namespace

runtime::Result<void> downloadAndUnzip(const runtime::Context& ctx, const Manifest& manifest, const fs::path& dir,
                                       std::string_view marker, const PackageLimits& limits,
                                       const ProgressFn& report) {
  // A manifest size of 0 or less means unknown, and it turns off both size checks.
  std::int64_t expected = manifest.size;
  runtime::UniqueFd local;
  if (manifest.url.starts_with("file://")) {
    std::string path = manifest.url.substr(7);
    local.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!local.valid()) return runtime::fail(fmt::format("update: 打开本地产物: {}: {}", path, std::strerror(errno)));
    // With no declared size, the file's own size is used, so the count is still checked after the
    // copy.
    if (expected <= 0) {
      std::error_code ec;
      auto size = fs::file_size(path, ec);
      if (!ec) expected = static_cast<std::int64_t>(size);
    }
  } else if (auto ok = checkTransportURL(manifest.url); !ok) {
    return runtime::fail(ok.error().rewrap("update: 下载失败: " + ok.error().message()));
  }
  std::error_code ec;
  // The part file and unpack folder sit beside `dir`, so its parent must exist first.
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return runtime::fail(fmt::format("{}: {}", dir.parent_path().string(), ec.message()));
  PartFile part(fs::path(dir.string() + ".zip.part"), expected, limits, report);
  if (auto r = part.open(); !r) return r;

  if (local.valid()) {
    if (auto r = copyLocal(local.get(), part); !r) return r;
  } else {
    ToPart sink(part);
    auto r = getFollowingRedirects(ctx, manifest.url, std::chrono::seconds(30), sink);
    // A failure recorded by the part file wins over the transfer's own error, so the message names
    // the size, cap or write cause.
    if (part.failure) return runtime::fail(*part.failure);
    if (!r) return runtime::fail(r.error().rewrap("update: 下载失败: " + r.error().message()));
    // A non-200 answer wrote nothing, because `ToPart` refused its body.
    if (sink.status != 200) return runtime::fail(fmt::format("update: 下载 HTTP {}", sink.status));
  }
  // Closed before the checks so a write error surfacing at close fails the download.
  if (auto r = part.close(); !r) return r;
  if (report) report("unpack", 0, 0);

  // Catches a short package; overruns were already stopped inside `add`.
  if (expected >= 1 && static_cast<std::int64_t>(part.count()) != expected) {
    return runtime::fail(part.sizeError(static_cast<std::int64_t>(part.count())));
  }
  std::string got = part.digest();
  // The package is rejected before unpacking when the digest differs from the manifest.
  if (got != manifest.sha256) {
    return runtime::fail(runtime::Error("update: 校验失败")
                             .rewrap(fmt::format("update: sha256 不符 want {} got {}: update: 校验失败", manifest.sha256, got)));
  }

  // Unpack beside the staging folder and swap it in only when the package is whole.
  fs::path temp = dir.string() + ".unpack";
  // Clears an unpack folder left by an earlier run.
  fs::remove_all(temp, ec);
  // Removes the unpack folder on every return. After a successful rename it no longer exists.
  struct TempGuard {
    fs::path p;
    ~TempGuard() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } guard{temp};
  if (auto r = unzip(part.path(), temp, limits); !r) return r;
  // The marker must be a regular file at the package's top level. An empty marker skips this
  // check.
  if (!marker.empty() && !fs::is_regular_file(temp / marker, ec)) {
    return runtime::fail(fmt::format("update: 包不完整: 缺少 {}", marker));
  }
  // The old staging folder is removed first, because the rename needs its target path free.
  fs::remove_all(dir, ec);
  if (ec) return runtime::fail(fmt::format("{}: {}", dir.string(), ec.message()));
  fs::rename(temp, dir, ec);
  if (ec) return runtime::fail(fmt::format("{}: {}", dir.string(), ec.message()));
  return {};
}

}  // namespace quillary::update
