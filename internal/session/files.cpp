#include "session/files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <fmt/format.h>

namespace quillary::session {

runtime::Result<void> make_dirs(const std::filesystem::path& path) {
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (err == EEXIST) return runtime::fail(fmt::format("mkdir {}: not a directory", current.string()));
    return runtime::fail(fmt::format("mkdir {}: {}", current.string(), std::strerror(err)));
  }
  return {};
}

runtime::Error with_cause(const runtime::Error& cause, std::string text) {
  text += ": ";
  text += cause.message();
  return cause.rewrap(std::move(text));
}

}  // namespace quillary::session
