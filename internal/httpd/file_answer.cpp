/*
 * Builds the answer for a file on disk into a Response. openFileInside resolves links and refuses
 * anything that is not a regular file strictly inside the folder, and serveFileInside turns such a
 * refusal into the plain-text 404. answerStoredFile does the rest for an open descriptor. It sets
 * Last-Modified and Accept-Ranges first, so the early 304 and 412 answers carry them too. It then
 * checks the conditional fields, then the ranges, and reads the whole file or the requested parts
 * into memory, refusing more than kMaxAnswerBytes. Failures are written as error answers into the
 * Response, not returned to the caller.
 */
#include "httpd/file_answer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>

#include <fmt/format.h>

#include "httpd/byte_ranges.h"
#include "httpd/content_sniff.h"
#include "httpd/http_dates.h"
#include "httpd/json_writer.h"

namespace quillary::httpd {
namespace {
namespace fs = std::filesystem;

// Read into memory whole: the files served are web pages, pictures and documents of a chat.
constexpr std::uint64_t kMaxAnswerBytes = 256u << 20;

// Appends `length` bytes from `offset`; false when the file ends early or cannot be read.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  // out is grown first and then filled in place with pread, which leaves the descriptor's offset
  // alone. A zero read at end of file or an error returns false with out already grown, so the
  // caller must not use out then.
  std::size_t at = out.size();
  out.resize(at + length);
  while (length > 0) {
    ssize_t n = ::pread(fd, out.data() + at, length, static_cast<off_t>(offset));
    // A read interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// The caller's type wins, then the extension. Only an unknown extension leads to reading up to
// kSniffBytes from the start. If that read fails, for example because the file is now shorter than
// file.size, the type stays application/octet-stream.
std::string content_type(const StoredFile& file) {
  if (!file.type.empty()) return std::string(file.type);
  std::string by_name = content_type_for(std::string(file.name));
  if (by_name != "application/octet-stream") return by_name;
  std::string head;
  if (!read_at(file.fd, 0, std::min<std::uint64_t>(file.size, kSniffBytes), head)) return by_name;
  return sniff_content_type(head);
}

std::optional<std::time_t> date_field(const Request& req, std::string_view name) {
  std::string value = req.header(name);
  if (value.empty()) return std::nullopt;
  return parse_http_date(value);
}

// 304 or 412 when a condition of the request settles the answer; 0 otherwise. Without an entity
// tag, If-None-Match matches only "*", and its presence makes If-Modified-Since moot.
int precondition_status(const Request& req, std::time_t modified) {
  // This check runs for every method, and any If-Match present turns it off. Example: modified at
  // 1000 and If-Unmodified-Since at 900 give 412.
  if (auto since = date_field(req, "If-Unmodified-Since"); since && req.header("If-Match").empty() && modified > *since) {
    return 412;
  }
  if (req.method != "GET" && req.method != "HEAD") return 0;
  std::string none_match = req.header("If-None-Match");
  // Any If-None-Match other than "*" gives 0 at once, so If-Modified-Since is not looked at.
  if (!none_match.empty()) return none_match == "*" ? 304 : 0;
  // Times compare in whole seconds: modified 1000 against a since of 1000 gives 304.
  if (auto since = date_field(req, "If-Modified-Since"); since && modified <= *since) return 304;
  return 0;
}

// Ranges only answer a GET, and only while If-Range (when sent) names this very version.
RangeRequest requested_ranges(const Request& req, const StoredFile& file) {
  std::string range = req.header("Range");
  if (range.empty() || req.method != "GET") return {};
  std::string if_range = req.header("If-Range");
  // Anything that does not parse to exactly file.modified, an entity tag included, gives the whole
  // file.
  if (!if_range.empty() && parse_http_date(if_range) != file.modified) return {};
  return parse_range(range, file.size);
}

// The end is inclusive: start 10 and length 5 give "bytes 10-14/" followed by the size.
std::string content_range(const ByteRange& r, std::uint64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

// Three values from random_device, each padded to at least 8 hex digits, give a fresh boundary for
// every answer.
std::string multipart_boundary() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}{:08x}", rd(), rd(), rd());
}

// canonical resolves every link and "..". It fails, giving nullopt, when the path does not exist.
std::optional<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

// Compares whole path components, so /srv/a does not contain /srv/ab. The target needs at least
// one component past the folder, so the folder itself is refused.
bool strictly_inside(const fs::path& folder, const fs::path& target) {
  auto [f, t] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return f == folder.end() && t != target.end();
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
  // extension() keeps the dot and only the last suffix: "a.tar.gz" gives ".gz". Lowercasing lets
  // "PHOTO.JPG" find ".jpg".
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::expected<OpenedFile, OpenRefusal> openFileInside(const fs::path& folder, const fs::path& path) {
  // Links are resolved first: whatever a link inside the folder names must itself lie inside.
  auto root = real_path(folder);
  // Both sides are resolved, so a folder given through a link still compares with the target's
  // real path.
  auto target = real_path(path);
  if (!root || !target || !strictly_inside(*root, *target)) return std::unexpected(OpenRefusal::NotFound);
  // The resolved path holds no link; one put in its place since is refused rather than followed.
  // Non-blocking, so a FIFO where a file was expected cannot hold the request.
  OpenedFile file{runtime::UniqueFd(::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW))};
  // With O_NOFOLLOW, this also refuses a last component that has become a link since canonical
  // ran.
  if (!file.fd.valid()) return std::unexpected(OpenRefusal::NotFound);
  struct stat st{};
  if (::fstat(file.fd.get(), &st) != 0) return std::unexpected(OpenRefusal::StatFailed);
  // Only regular files: a folder or a device is nothing to hand out.
  if (!S_ISREG(st.st_mode)) return std::unexpected(OpenRefusal::NotFound);
  file.size = static_cast<std::uint64_t>(st.st_size);
  file.modified = st.st_mtime;
  return file;
}

void writeFileNotFound(Response& res) {
  res.status = 404;
  res.set_header("Content-Type", "text/plain; charset=utf-8");
  res.body = "404 page not found\n";
}

void serveFileInside(const Request& req, Response& res, const fs::path& folder, const fs::path& path,
                     std::string_view type) {
  auto file = openFileInside(folder, path);
  if (!file) return writeFileNotFound(res);
  const std::string name = path.filename().string();
  // The type is always non-empty here, so content_type() in answerStoredFile returns it as given
  // and files served from a folder are never sniffed.
  const std::string content_type = type.empty() ? content_type_for(path) : std::string(type);
  // StoredFile borrows the descriptor and both strings, and all of them live until
  // answerStoredFile returns.
  answerStoredFile(req, res, {file->fd.get(), file->size, file->modified, name, content_type});
}

void answerStoredFile(const Request& req, Response& res, const StoredFile& file) {
  res.set_header("Last-Modified", http_date(file.modified));
  res.set_header("Accept-Ranges", "bytes");
  // A 304 or 412 ends here with no body and no Content-Type.
  if (int status = precondition_status(req, file.modified)) {
    res.status = status;
    return;
  }
  RangeRequest ranges = requested_ranges(req, file);
  if (ranges.kind == RangeRequest::Kind::Unsatisfiable) {
    writeError(res, 416, "range not satisfiable");
    res.set_header("Content-Range", fmt::format("bytes */{}", file.size));
    return;
  }
  // The cap counts only the file bytes asked for. The multipart framing added later is not
  // counted: two ranges of 100 bytes give 200.
  std::uint64_t wanted = file.size;
  if (ranges.kind == RangeRequest::Kind::Parts) {
    wanted = 0;
    for (const auto& r : ranges.parts) wanted += r.length;
  }
  if (wanted > kMaxAnswerBytes) return writeError(res, 500, "file too large");

  const std::string type = content_type(file);
  std::string body;
  bool read = true;
  std::string body_type = type;
  if (ranges.kind == RangeRequest::Kind::Whole) {
    read = read_at(file.fd, 0, file.size, body);
  } else if (ranges.parts.size() == 1) {
    read = read_at(file.fd, ranges.parts[0].start, ranges.parts[0].length, body);
  } else {
    const std::string boundary = multipart_boundary();
    for (const auto& r : ranges.parts) {
      body += fmt::format("--{}\r\nContent-Type: {}\r\nContent-Range: {}\r\n\r\n", boundary, type,
                          content_range(r, file.size));
      // After one part fails, the later parts are no longer read, but their framing is still
      // appended. The whole answer is replaced below anyway.
      read = read && read_at(file.fd, r.start, r.length, body);
      body += "\r\n";
    }
    body += fmt::format("--{}--\r\n", boundary);
    body_type = "multipart/byteranges; boundary=" + boundary;
  }
  // The file shrank since it was measured: a short answer would pass for the whole.
  if (!read) return writeError(res, 500, "file read failed");
  res.status = ranges.kind == RangeRequest::Kind::Whole ? 200 : 206;
  res.set_header("Content-Type", body_type);
  // With several parts, each part carries its own Content-Range inside the body instead.
  if (ranges.parts.size() == 1) res.set_header("Content-Range", content_range(ranges.parts[0], file.size));
  res.body = std::move(body);
}

}  // namespace quillary::httpd
