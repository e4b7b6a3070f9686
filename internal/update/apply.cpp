// Installing the staged program line, folder swaps and the start-up clean-up.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/log.h"
#include "runtime/unique_fd.h"
#include "update/manager.h"

namespace quillary::update {
namespace fs = std::filesystem;

namespace {

// Formats the path with the current errno text, so it must be called before anything else can
// change errno.
runtime::Error sysError(const fs::path& p) { return runtime::Error(fmt::format("{}: {}", p.string(), std::strerror(errno))); }

// Same format as sysError, for std::filesystem calls that report through an error_code.
runtime::Error fsError(const std::error_code& ec, const fs::path& p) {
  return runtime::Error(fmt::format("{}: {}", p.string(), ec.message()));
}

// Recreates the staged tree under `live`, folders and files with their permission bits.
runtime::Result<void> copyTree(const fs::path& staged, const fs::path& live) {
  // One error_code serves the whole walk. A failure in iteration, relative path or status breaks
  // out and is reported against the staged root at the end.
  std::error_code ec;
  fs::create_directories(live, ec);
  if (ec) return runtime::fail(fsError(ec, live));
  for (fs::recursive_directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), staged, ec);
    if (ec) break;
    fs::path to = live / rel;
    // symlink_status does not follow links, so a symlink in the staged tree is neither folder nor
    // regular file here and is not recreated.
    auto st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      fs::create_directory(to, ec);
      if (ec) return runtime::fail(fsError(ec, to));
      // Copies the staged folder's mode; create_directory alone would leave the umask-derived
      // mode.
      fs::permissions(to, st.permissions(), ec);
    } else if (fs::is_regular_file(st)) {
      if (auto r = copyFile(it->path(), to, st.permissions()); !r) return r;
    }
  }
  if (ec) return runtime::fail(fsError(ec, staged));
  return {};
}

}  // namespace

// Opens the destination with O_TRUNC, so an existing file is overwritten in place rather than
// replaced.
runtime::Result<void> copyFile(const fs::path& src, const fs::path& dst, fs::perms mode) {
  runtime::UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return runtime::fail(sysError(src));
  runtime::UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!out.valid()) return runtime::fail(sysError(dst));
  ::fchmod(out.get(), static_cast<mode_t>(mode) & 07777);
  std::vector<char> buf(256 * 1024);
  std::optional<runtime::Error> copyErr;
  while (!copyErr) {
    ssize_t got = ::read(in.get(), buf.data(), buf.size());
    // A read interrupted by a signal is retried, not treated as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      copyErr = sysError(src);
      break;
    }
    if (got == 0) break;
    // write may take fewer bytes than asked, so the chunk is written from off until all got bytes
    // are out. A failure breaks only this inner loop; the outer loop then stops because copyErr is
    // set.
    for (ssize_t off = 0; off < got;) {
      ssize_t w = ::write(out.get(), buf.data() + off, static_cast<std::size_t>(got - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        copyErr = sysError(dst);
        break;
      }
      off += w;
    }
  }
  // The output is closed before any error is returned. A failing close counts as a write failure,
  // since buffered data can be lost there.
  bool closed = out.close() == 0;
  if (copyErr) return runtime::fail(*copyErr);
  if (!closed) return runtime::fail(sysError(dst));
  return {};
}

// Writes dst.tmp and renames it over dst, so dst holds either the old or the whole new content.
// The tmp file is removed on either failure, and the mode is always 0644.
runtime::Result<void> copyFileAtomic(const fs::path& src, const fs::path& dst) {
  fs::path tmp = dst.string() + ".tmp";
  std::error_code ec;
  if (auto r = copyFile(src, tmp, static_cast<fs::perms>(0644)); !r) {
    fs::remove(tmp, ec);
    return r;
  }
  fs::rename(tmp, dst, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return runtime::fail(fsError(ec, dst));
  }
  return {};
}

// Moves live to old, then staged to live. When the rename cannot place staged, the tree is copied
// instead. If the copy also fails, the partial live folder is removed and old is renamed back.
runtime::Result<void> swapDir(const fs::path& live, const fs::path& old, const fs::path& staged) {
  std::error_code ec;
  // Nothing to keep when the component was never installed.
  if (fs::exists(fs::symlink_status(live, ec))) {
    fs::rename(live, old, ec);
    if (ec) return runtime::fail(fmt::format("旧目录改名: {}", fsError(ec, live).message()));
  }
  fs::rename(staged, live, ec);
  if (!ec) return {};
  runtime::Error renameErr = fsError(ec, staged);
  auto copied = copyTree(staged, live);
  if (copied) return {};
  fs::remove_all(live, ec);
  fs::rename(old, live, ec);
  return runtime::fail(fmt::format("新目录就位: rename {} / copy {}", renameErr.message(), copied.error().message()));
}

runtime::Result<void> Manager::ApplyAndRestart() {
  if (!tryLock()) return runtime::fail(std::string(kBusyText));
  struct Release {
    Manager* m;
    ~Release() { m->unlock(); }
  } release{this};
  std::error_code ec;
  fs::path stagedApp = stagingDir("app");
  fs::path stagedRag = stagingDir("rag");
  fs::path stagedExe = stagedApp / std::string(kAppExe);
  if (!fs::is_regular_file(stagedExe, ec)) {
    return runtime::fail(fmt::format("update: app 线未就绪: {}: no such file", stagedExe.string()));
  }
  fs::path exe = AppDir / std::string(kAppExe);
  fs::path oldExe = exe.string() + ".old";
  // Drops an earlier .old so the rename below has a free name; an error here is ignored.
  fs::remove(oldExe, ec);
  fs::rename(exe, oldExe, ec);
  if (ec) return runtime::fail(fmt::format("update: 旧 exe 改名: {}", fsError(ec, exe).message()));
  // On copy failure the partial exe is deleted and the old one is renamed back, so the program
  // stays runnable.
  if (auto r = copyFile(stagedExe, exe, static_cast<fs::perms>(0755)); !r) {
    fs::remove(exe, ec);
    fs::rename(oldExe, exe, ec);
    return runtime::fail(r.error().rewrap("update: 新 exe 就位失败(已回滚): " + r.error().message()));
  }
  // A failed web swap returns with the new exe already in place, as its message says.
  if (fs::is_directory(stagedApp / "web", ec)) {
    fs::remove_all(AppDir / "web.old", ec);
    if (auto r = swapDir(AppDir / "web", AppDir / "web.old", stagedApp / "web"); !r) {
      return runtime::fail(r.error().rewrap("update: web 目录更换失败(exe 已更新): " + r.error().message()));
    }
  }
  // The retrieval service is not swapped here. Only its absolute staging path is recorded, and
  // Recover swaps it in at the next start.
  if (fs::is_regular_file(stagedRag / std::string(kRagExe), ec)) {
    auto full = fs::absolute(stagedRag, ec);
    if (auto r = runtime::write_file_atomic(StateDir / "update" / "pending-rag", full.string()); !r) {
      return runtime::fail(r.error().rewrap("update: rag 待换标记写入失败: " + r.error().message()));
    }
  }
  if (OnBeforeRestart) OnBeforeRestart();
  if (auto r = startProcess(exe, AppDir); !r) {
    return runtime::fail(r.error().rewrap("update: 重启失败(文件已更新,手动重启生效): " + r.error().message()));
  }
  exitProcess(0);
  return {};  // only reached when exitProcess returns (tests)
}

// Runs at start-up. It deletes the .old leftovers, swaps in a scheduled retrieval service, and
// removes the staging folder once no marker remains.
void Recover(const fs::path& appDir, const fs::path& stateDir) {
  std::error_code ec;
  fs::remove_all(appDir / (std::string(kAppExe) + ".old"), ec);
  fs::remove_all(appDir / "web.old", ec);
  fs::remove_all(appDir / "rag.old", ec);
  fs::path marker = stateDir / "update" / "pending-rag";
  if (auto text = runtime::read_file(marker, 4096)) {
    fs::path named(*text);
    // Only the staging folder this program writes may be swapped in: the marker is a plain
    // file in the state folder and must not be able to point the service anywhere else.
    fs::path ours = stateDir / "update" / "staging" / "app-line-rag";
    std::error_code namedErr, oursErr;
    // weakly_canonical resolves ., .. and symlinks in the existing part of a path. A marker that
    // spells the staging folder differently still matches, and any other folder does not.
    fs::path namedReal = fs::weakly_canonical(named, namedErr);
    fs::path oursReal = fs::weakly_canonical(ours, oursErr);
    bool isOurs = !text->empty() && !namedErr && !oursErr && !namedReal.empty() && namedReal == oursReal;
    if (!isOurs) {
      runtime::logger().warn("update: pending-rag 指向非暂存目录,已忽略", {runtime::kv("path", *text)});
      fs::remove(marker, ec);
    } else if (!fs::is_regular_file(named / std::string(kRagExe), ec)) {
      fs::remove(marker, ec);
    } else if (auto r = swapDir(appDir / "rag", appDir / "rag.old", named); r) {
      fs::remove(marker, ec);
    } else {
      // The marker stays, so the next start retries the swap and keeps the staging folder for it.
      runtime::logger().warn("update: rag 待换失败,下次启动重试", {runtime::kv("err", r.error())});
    }
  }
  // Staging survives only while the marker exists, which happens only after a failed swap.
  if (!fs::exists(marker, ec)) fs::remove_all(stateDir / "update" / "staging", ec);
}

}  // namespace quillary::update
