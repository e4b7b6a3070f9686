#include "httpd/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#include "httpd/json_writer.h"
#include "runtime/unique_fd.h"

namespace quillary::httpd {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxServedBytes = 256u << 20;

void not_found(Response& res) {
  res.status = 404;
  res.set_header("Content-Type", "text/plain; charset=utf-8");
  res.body = "404 page not found\n";
}

std::string http_date(std::time_t t) {
  char buf[64];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The relative path below the folder, or nothing when a segment would leave it.
std::optional<fs::path> relative_inside(std::string_view rel) {
  fs::path out;
  std::size_t start = 0;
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

// The path with every link and dot segment resolved; none when it does not exist.
std::optional<std::string> real_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool strictly_below(const std::string& root, const std::string& target) {
  if (root == "/") return target.size() > 1;
  return target.size() > root.size() + 1 && target.starts_with(root) && target[root.size()] == '/';
}

// Serves the open file `fd` (closed by the caller) under the content type of `name`: regular
// files only, 304 to a matching If-Modified-Since.
void serveOpenFile(const Request& req, Response& res, int fd, const fs::path& name) {
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return not_found(res);
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxServedBytes) {
    return writeError(res, 500, "file too large");
  }
  std::string modified = http_date(st.st_mtime);
  res.set_header("Last-Modified", modified);
  if (req.header("If-Modified-Since") == modified) {
    res.status = 304;
    return;
  }
  std::string body(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t off = 0;
  while (off < body.size()) {
    ssize_t n = ::read(fd, body.data() + off, body.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return not_found(res);
    if (n == 0) break;
    off += static_cast<std::size_t>(n);
  }
  body.resize(off);
  res.status = 200;
  res.set_header("Content-Type", content_type_for(name));
  res.body = std::move(body);
}

}  // namespace

bool safe_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string content_type_for(const fs::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript"},
      {".css", "text/css; charset=utf-8"},    {".json", "application/json"},
      {".png", "image/png"},                  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                {".gif", "image/gif"},
      {".svg", "image/svg+xml"},              {".ico", "image/x-icon"},
      {".webp", "image/webp"},                {".pdf", "application/pdf"},
      {".txt", "text/plain; charset=utf-8"},  {".md", "text/markdown; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},    {".xml", "text/xml; charset=utf-8"},
      {".wasm", "application/wasm"},          {".woff2", "font/woff2"},
  };
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void serveFile(const Request& req, Response& res, const fs::path& path) {
  // Non-blocking, so a FIFO where a file was expected cannot hold the request.
  runtime::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  serveOpenFile(req, res, file.get(), path);
}

void serveFileInside(const Request& req, Response& res, const fs::path& folder, const fs::path& path) {
  // Links are resolved first: whatever a link inside the folder names must itself lie inside.
  auto root = real_path(folder);
  auto target = real_path(path);
  if (!root || !target || !strictly_below(*root, *target)) return not_found(res);
  // The resolved path holds no link; one put in its place since is refused rather than followed.
  runtime::UniqueFd file(::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  serveOpenFile(req, res, file.get(), path);
}

void serveFolder(const Request& req, Response& res, const std::string& dir, std::string_view prefix) {
  std::string_view path = req.path;
  if (!path.starts_with(prefix)) return not_found(res);
  auto rel = relative_inside(path.substr(prefix.size()));
  if (!rel) return not_found(res);
  fs::path full = fs::path(dir) / *rel;
  std::error_code ec;
  if (fs::is_directory(full, ec)) full /= "index.html";
  serveFileInside(req, res, dir, full);
}

Handler addonHandler(const std::string& dir) {
  std::error_code ec;
  bool has_fallback = fs::is_regular_file(fs::path(dir) / "app.html", ec);
  return [dir, has_fallback](Request& req, Response& res) {
    res.set_header("Cache-Control", "no-cache");
    if (has_fallback) {
      std::string_view path = req.path;
      auto last = path.find_last_of("/\\");
      std::string_view tail = last == std::string_view::npos ? path : path.substr(last + 1);
      if (tail.find('.') == std::string_view::npos) {
        std::string_view rel = path;
        if (rel.starts_with("/wps-addon/")) rel.remove_prefix(11);
        auto inside = relative_inside(rel);
        std::error_code exists_ec;
        if (!inside || !fs::exists(fs::path(dir) / *inside, exists_ec)) {
          return serveFileInside(req, res, dir, fs::path(dir) / "app.html");
        }
      }
    }
    serveFolder(req, res, dir, "/wps-addon/");
  };
}

}  // namespace quillary::httpd
