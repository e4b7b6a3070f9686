/*
 * File-system helpers for the session store: creating a folder chain owner-only, swapping a file
 * for new contents while keeping the old one under another name, and prefixing an error's text
 * while keeping the error as its cause.
 */
#include "session/files.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "runtime/file.h"

namespace quillary::session {

// Walks `path` one component at a time and creates each one. An absolute "/a/b" tries "/", then
// "/a", then "/a/b"; a component that already exists as a folder is passed over and keeps its own
// mode.
runtime::Result<void> make_dirs(const std::filesystem::path& path) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST here means the name exists but is not a folder, so it is reported as ENOTDIR.
    return runtime::fail(runtime::os_error("mkdir", current, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

runtime::Result<void> replace_keeping(const std::filesystem::path& path, const std::filesystem::path& kept,
                                      std::string_view data) {
  struct stat st {};
  // lstat also sees a dangling link, so nothing of any kind named `kept` is ever replaced.
  if (::lstat(kept.c_str(), &st) == 0) return runtime::fail(runtime::os_error("keep", kept, EEXIST));
  if (std::rename(path.c_str(), kept.c_str()) != 0) return runtime::fail(runtime::os_error("keep", path, errno));
  auto written = runtime::write_file_atomic(path, data,
                                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Back in its place: a session folder without its record would drop out of the listings.
  if (!written) (void)std::rename(kept.c_str(), path.c_str());
  return written;
}

// For a cause reading "disk full" and text "agent: session x", the result reads "agent: session x:
// disk full".
runtime::Error with_cause(const runtime::Error& cause, std::string text) {
  text += ": ";
  text += cause.message();
  return cause.rewrap(std::move(text));
}

}  // namespace quillary::session
