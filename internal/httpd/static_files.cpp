/*
 * Serves files from a folder under a URL prefix, and builds the add-on handler. That handler falls
 * back to app.html for extensionless paths naming nothing on disk. relative_inside turns the path
 * after the prefix into a relative path, refusing any ".." segment. serveFolder joins it to the
 * folder, substitutes index.html for a directory, and passes the result to serveFileInside.
 */
#include "httpd/static_files.h"

#include <filesystem>
#include <optional>

#include "httpd/file_answer.h"

namespace quillary::httpd {
namespace fs = std::filesystem;

namespace {

// The relative path below the folder, or nothing when a segment would leave it.
std::optional<fs::path> relative_inside(std::string_view rel) {
  fs::path out;
  std::size_t start = 0;
  // Slash and backslash both separate segments, so "a\..\b" is refused too. Empty and "." segments
  // are dropped, so "x//./y.js" becomes "x/y.js".
  while (start <= rel.size()) {
    auto slash = rel.find_first_of("/\\", start);
    std::string_view seg = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") out /= std::string(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

void serveFolder(const Request& req, Response& res, const std::string& dir, std::string_view prefix) {
  std::string_view path = req.path;
  if (!path.starts_with(prefix)) return writeFileNotFound(res);
  auto rel = relative_inside(path.substr(prefix.size()));
  if (!rel) return writeFileNotFound(res);
  fs::path full = fs::path(dir) / *rel;
  std::error_code ec;
  // On a stat error is_directory gives false, and the path is tried as a file.
  if (fs::is_directory(full, ec)) full /= "index.html";
  serveFileInside(req, res, dir, full);
}

Handler addonHandler(const std::string& dir) {
  std::error_code ec;
  // Checked once when the handler is built.
  bool has_fallback = fs::is_regular_file(fs::path(dir) / "app.html", ec);
  return [dir, has_fallback](Request& req, Response& res) {
    res.set_header("Cache-Control", "no-cache");
    if (has_fallback) {
      std::string_view path = req.path;
      auto last = path.find_last_of("/\\");
      std::string_view tail = last == std::string_view::npos ? path : path.substr(last + 1);
      // Only a last segment without a dot can fall back. "/wps-addon/x/y.js" goes straight to
      // serveFolder.
      if (tail.find('.') == std::string_view::npos) {
        std::string_view rel = path;
        if (rel.starts_with("/wps-addon/")) rel.remove_prefix(11);
        auto inside = relative_inside(rel);
        std::error_code exists_ec;
        // An existing directory is left to serveFolder, which serves its index.html.
        if (!inside || !fs::exists(fs::path(dir) / *inside, exists_ec)) {
          return serveFileInside(req, res, dir, fs::path(dir) / "app.html");
        }
      }
    }
    serveFolder(req, res, dir, "/wps-addon/");
  };
}

}  // namespace quillary::httpd
