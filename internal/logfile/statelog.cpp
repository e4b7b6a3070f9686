/*
 * Appends log text to files and rotates them by size into numbered backups. Each writer guards its
 * descriptor, limits and tracked size with its own mutex, and reopenLocked is the only place that
 * rotates and opens the file. Write does not rotate on its own: when a write would pass the limit,
 * it only reopens the file, and reopenLocked rotates only if the file on disk is already at or
 * over the limit. So the write that crosses the limit lands in the old file, and the next write
 * triggers the rotation. openStateLog creates the logs folder, opens a writer and adds a weak
 * reference to a process-wide registry, so closeAllStateLogs and reopenAllStateLogs reach every
 * writer that is still alive without keeping any of them alive.
 */
#include "logfile/statelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quillary::logfile {
namespace fs = std::filesystem;

namespace {
// Guards the registry vector, which is a function-local static so it is built on first use.
std::mutex g_registry_mu;
std::vector<std::weak_ptr<RotatingLogWriter>>& registry() {
  static std::vector<std::weak_ptr<RotatingLogWriter>> writers;
  return writers;
}
}  // namespace

void rotateLogFile(const fs::path& path, int backups) {
  // Values below 1 count as 1, so rotation always keeps at least `<path>.1`.
  if (backups < 1) backups = 1;
  // For "x.log", numbered(3) is "x.log.3".
  auto numbered = [&](int k) { return fs::path(path.string() + "." + std::to_string(k)); };
  auto step = [&](const fs::path& from, const fs::path* to) {
    // A target means rename and none means unlink; ENOENT is ignored so a backup that is not there
    // is skipped silently.
    int rc = to ? ::rename(from.c_str(), to->c_str()) : ::unlink(from.c_str());
    if (rc != 0 && errno != ENOENT) {
      // Written straight to stderr: the failing writer may be the process log's own.
      std::string line = "日志轮转动作失败,继续追加 file=" + from.string() + " err=" + std::strerror(errno) + "\n";
      (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
  };
  // Works from the oldest backup down so each rename's target has just been vacated; with 2
  // backups: unlink x.log.2, x.log.1 to x.log.2, x.log to x.log.1.
  step(numbered(backups), nullptr);
  for (int k = backups; k >= 2; --k) {
    auto to = numbered(k);
    step(numbered(k - 1), &to);
  }
  auto first = numbered(1);
  step(path, &first);
}

RotatingLogWriter::~RotatingLogWriter() {
  if (fd_ >= 0) ::close(fd_);
}

runtime::Result<std::shared_ptr<RotatingLogWriter>> RotatingLogWriter::Open(fs::path path) {
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<RotatingLogWriter> w(new RotatingLogWriter(std::move(path)));
  // The lock is held because reopenLocked expects mu_ to be locked.
  std::lock_guard lock(w->mu_);
  if (auto r = w->reopenLocked(); !r) return std::unexpected(r.error());
  return w;
}

runtime::Result<void> RotatingLogWriter::reopenLocked() {
  struct stat st{};
  // A failed stat, such as for a missing file, skips rotation.
  if (maxBytes_ > 0 && ::stat(path_.c_str(), &st) == 0 && st.st_size >= maxBytes_) rotateLogFile(path_, backups_);
  // The mode 0600 applies only when the file is created.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return runtime::fail("open " + path_.string() + ": " + std::strerror(errno));
  // Logs name files, papers and errors: owner-only, also a file an older version left open.
  (void)::fchmod(fd, 0600);
  // The new file is opened before the old descriptor is closed, so a failed open leaves the old
  // one in use.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  // Seeded from the real file size, so bytes already on disk count toward the limit.
  size_ = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  return {};
}

void RotatingLogWriter::setLimits(std::int64_t max_bytes, int backups) {
  std::lock_guard lock(mu_);
  // Zero or negative arguments leave the current value.
  if (max_bytes > 0) maxBytes_ = max_bytes;
  if (backups > 0) backups_ = backups;
}

runtime::Result<std::size_t> RotatingLogWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return runtime::fail("file already closed");
  if (maxBytes_ > 0 && size_ + static_cast<std::int64_t>(bytes.size()) > maxBytes_) {
    ::close(fd_);
    // Cleared first, so if reopening fails the writer stays closed and later writes get "file
    // already closed".
    fd_ = -1;
    if (auto r = reopenLocked(); !r) return std::unexpected(r.error().wrap("statelog: rotate"));
  }
  std::size_t written = 0;
  // Loops over partial writes and retries on EINTR.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On failure, size_ still counts the bytes that did land.
      size_ += static_cast<std::int64_t>(written);
      return runtime::fail(std::string("write: ") + std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  size_ += static_cast<std::int64_t>(written);
  return written;
}

runtime::Result<void> RotatingLogWriter::Close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return {};
  int rc = ::close(fd_);
  // Cleared even when close fails, so a second Close returns success.
  fd_ = -1;
  if (rc != 0) return runtime::fail(std::string("close: ") + std::strerror(errno));
  return {};
}

runtime::Result<void> RotatingLogWriter::Reopen() {
  std::lock_guard lock(mu_);
  return reopenLocked();
}

int RotatingLogWriter::fd() const {
  std::lock_guard lock(mu_);
  return fd_;
}

runtime::Result<std::shared_ptr<RotatingLogWriter>> openStateLog(const fs::path& state_root, std::string_view name) {
  if (state_root.empty()) return runtime::fail("状态根未定义");
  std::error_code ec;
  fs::create_directories(state_root / "logs", ec);
  if (ec) return runtime::fail("mkdir " + (state_root / "logs").string() + ": " + ec.message());
  auto w = RotatingLogWriter::Open(state_root / "logs" / std::string(name));
  if (!w) return w;
  std::lock_guard lock(g_registry_mu);
  // Only a weak reference is kept; a writer whose last owner is gone is skipped by the loops
  // below.
  registry().push_back(*w);
  return w;
}

void closeAllStateLogs() {
  std::lock_guard lock(g_registry_mu);
  // Takes the registry lock first and then each writer's mu_ inside Close, Reopen and Write.
  for (auto& weak : registry()) {
    if (auto w = weak.lock()) (void)w->Close();
  }
}

void reopenAllStateLogs() {
  std::lock_guard lock(g_registry_mu);
  for (auto& weak : registry()) {
    if (auto w = weak.lock()) (void)w->Reopen();
  }
}

// The level is ignored and write errors are dropped.
void RotatingSink::write(runtime::LogLevel, std::string_view line) { (void)writer_->Write(line); }

}  // namespace quillary::logfile
