// The stored files of a session: GET /api/sessions/{id}/assets/{name} and .../artifacts/{name}.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "httpd/file_answer.h"
#include "httpd/json_writer.h"
#include "httpd/static_files.h"
#include "runtime/unique_fd.h"
#include "server/server.h"
#include "session/ids.h"
#include "session/manager.h"
#include "session/meta.h"

namespace quillary::server {
namespace {
namespace fs = std::filesystem;

struct FolderTexts {
  const char* invalid_name;
  const char* not_found;
  const char* stat_failed;
};

constexpr FolderTexts kAssets{"invalid asset name", "asset not found", "asset stat failed"};
constexpr FolderTexts kArtifacts{"invalid artifact name", "artifact not found", "artifact stat failed"};

std::optional<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

bool strictly_inside(const fs::path& folder, const fs::path& target) {
  auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return f == folder.end() && t != target.end();
}

// Opens `name` in the folder of the session, which must be that very folder below the sessions
// folder: a session folder or a stored-files folder that is a link would hand out whatever it
// points at. A link inside the folder is followed only to a file inside it.
runtime::UniqueFd open_stored_file(const fs::path& sessions, const std::string& id, const char* folder,
                                   const std::string& name) {
  auto root = real_path(sessions);
  auto dir = real_path(sessions / id / folder);
  if (!root || !dir || *dir != *root / id / folder) return {};
  auto target = real_path(*dir / name);
  if (!target || !strictly_inside(*dir, *target)) return {};
  // The resolved path holds no link; one put in its place since is refused rather than followed.
  // Non-blocking, so a FIFO where a file was expected cannot hold the request.
  return runtime::UniqueFd(::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
}

}  // namespace

void Server::handleSessionFile(httpd::Request& req, httpd::Response& res, const char* folder) {
  const FolderTexts& texts = std::string_view(folder) == "assets" ? kAssets : kArtifacts;
  std::string name = req.path_value("name");
  if (!httpd::safe_file_name(name)) return httpd::writeError(res, 400, texts.invalid_name);
  auto s = sessions_->Get(req.path_value("id"));
  if (!s) return httpd::writeError(res, 404, "session not found");
  std::string id = (*s)->Meta().id;
  if (!session::valid_session_id(id)) return httpd::writeError(res, 404, "session not found");

  runtime::UniqueFd file = open_stored_file(sessions_->Dir(), id, folder, name);
  if (!file.valid()) return httpd::writeError(res, 404, texts.not_found);
  struct stat st{};
  if (::fstat(file.get(), &st) != 0) return httpd::writeError(res, 500, texts.stat_failed);
  // Only regular files: a folder or a device is nothing a session stores.
  if (!S_ISREG(st.st_mode)) return httpd::writeError(res, 404, texts.not_found);
  httpd::answerStoredFile(req, res, {file.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtime, name});
}

}  // namespace quillary::server
