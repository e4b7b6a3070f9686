/*
 * File helpers built on POSIX calls, reporting failures through os_error. Each failure carries the
 * errno as a payload, plus kNotFoundCode for ENOENT. make_private_dir creates a directory path and
 * removes group and other access from its last part. write_file_atomic writes through a synced
 * temp file that is renamed over the target. read_file reads a regular file up to a byte cap, even
 * if it grows while being read.
 */
#include "runtime/file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/unique_fd.h"

namespace quillary::runtime {

Error os_error(std::string_view op, const std::filesystem::path& path, int err) {
  auto error = Error::with_payload(SystemErrno{err}, fmt::format("{} {}: {}", op, path.string(), std::strerror(err)));
  // Missing files carry kNotFoundCode, so callers can test them with is() through wraps.
  if (err == ENOENT) return error.with_code(std::string(kNotFoundCode));
  return error;
}

int system_errno(const Error& error) {
  const auto* err = error.as<SystemErrno>();
  // Returns 0 when no errno payload is in the chain.
  return err ? err->value : 0;
}

std::string kept_invalid_name(const std::filesystem::path& path, std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The name is the path plus ".invalid-YYYYMMDD-HHMMSS" in local time, zero-padded.
  return fmt::format("{}.invalid-{:04}{:02}{:02}-{:02}{:02}{:02}", path.string(), local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

Result<void> make_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // Each prefix is created with mode 0700. Parts that already exist are accepted as they are,
    // and only the final directory is checked and tightened below.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("mkdir", current, errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(os_error("stat", dir, errno));
  if (!S_ISDIR(st.st_mode)) return fail(os_error("mkdir", dir, ENOTDIR));
  // Group and other bits are cleared while owner and special bits are kept; for example, 0755
  // becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 07700) != 0) {
    return fail(os_error("chmod", dir, errno));
  }
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view data,
                               std::filesystem::perms mode) {
  auto dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // The temp file sits in the target's directory, so rename() stays on one filesystem and replaces
  // the target in one step.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  UniqueFd file(::mkstemp(tmpl.data()));
  if (!file.valid()) return fail(os_error("create temp", tmpl, errno));
  // Every failure after mkstemp removes the temp file and reports the error against the target
  // path.
  auto abandon = [&](std::string_view op, int err) {
    ::unlink(tmpl.c_str());
    return fail(os_error(op, path, err));
  };
  // mkstemp creates the file as 0600, so the requested mode is applied before any data is written.
  if (::fchmod(file.get(), static_cast<mode_t>(mode)) != 0) return abandon("chmod", errno);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(file.get(), data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    off += static_cast<size_t>(n);
  }
  // The data is synced to disk before the name is switched to it.
  if (::fsync(file.get()) != 0) return abandon("sync", errno);
  if (file.close() != 0) return abandon("close", errno);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return abandon("rename", errno);
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK keeps an open on a FIFO from blocking; the file-type check below then rejects it.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return fail(os_error("open", path, errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(os_error("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(Error(fmt::format("read {}: not a regular file", path.string())));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return fail(Error::coded(std::string(kTooLargeCode), fmt::format("read {}: file too large", path.string())));
  std::string out;
  // The buffer starts at the size fstat reported. A file that reported 0 bytes still grows the
  // buffer in 64 KiB steps below.
  out.resize(static_cast<size_t>(st.st_size));
  size_t off = 0;
  while (true) {
    if (off == out.size()) {
      // The file may have grown since fstat; keep reading within the cap.
      if (out.size() >= max_bytes) {
        // The buffer is full at the cap, so one probe byte decides the outcome. With a cap of 100
        // and a 100-byte file, the probe reads 0 and the file is returned. If the file has grown
        // to 101 bytes, the probe reads 1 and the call fails as too large.
        char probe;
        ssize_t n = ::read(file.get(), &probe, 1);
        if (n > 0)
          return fail(Error::coded(std::string(kTooLargeCode), fmt::format("read {}: file too large", path.string())));
        break;
      }
      out.resize(std::min<std::uint64_t>(max_bytes, out.size() + 65536));
    }
    ssize_t n = ::read(file.get(), out.data() + off, out.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error("read", path, errno));
    }
    if (n == 0) break;
    off += static_cast<size_t>(n);
  }
  // Drops the unused tail when the file was shorter than the buffer.
  out.resize(off);
  return out;
}

}  // namespace quillary::runtime
