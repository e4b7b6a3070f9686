#include "httpd/file_answer.h"

#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "httpd/byte_ranges.h"
#include "httpd/content_sniff.h"
#include "httpd/http_dates.h"
#include "httpd/json_writer.h"
#include "httpd/static_files.h"

namespace quillary::httpd {
namespace {

// Read into memory whole: stored files are pictures and documents of a chat.
constexpr std::uint64_t kMaxAnswerBytes = 256u << 20;

// Appends `length` bytes from `offset`; false when the file ends early or cannot be read.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  std::size_t at = out.size();
  out.resize(at + length);
  while (length > 0) {
    ssize_t n = ::pread(fd, out.data() + at, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string content_type(const StoredFile& file) {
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
  if (auto since = date_field(req, "If-Unmodified-Since"); since && req.header("If-Match").empty() && modified > *since) {
    return 412;
  }
  if (req.method != "GET" && req.method != "HEAD") return 0;
  std::string none_match = req.header("If-None-Match");
  if (!none_match.empty()) return none_match == "*" ? 304 : 0;
  if (auto since = date_field(req, "If-Modified-Since"); since && modified <= *since) return 304;
  return 0;
}

// Ranges only answer a GET, and only while If-Range (when sent) names this very version.
RangeRequest requested_ranges(const Request& req, const StoredFile& file) {
  std::string range = req.header("Range");
  if (range.empty() || req.method != "GET") return {};
  std::string if_range = req.header("If-Range");
  if (!if_range.empty() && parse_http_date(if_range) != file.modified) return {};
  return parse_range(range, file.size);
}

std::string content_range(const ByteRange& r, std::uint64_t size) {
  return fmt::format("bytes {}-{}/{}", r.start, r.start + r.length - 1, size);
}

std::string multipart_boundary() {
  std::random_device rd;
  return fmt::format("{:08x}{:08x}{:08x}", rd(), rd(), rd());
}

}  // namespace

void answerStoredFile(const Request& req, Response& res, const StoredFile& file) {
  res.set_header("Last-Modified", http_date(file.modified));
  res.set_header("Accept-Ranges", "bytes");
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
  if (ranges.parts.size() == 1) res.set_header("Content-Range", content_range(ranges.parts[0], file.size));
  res.body = std::move(body);
}

}  // namespace quillary::httpd
