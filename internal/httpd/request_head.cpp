/*
 * Parses one HTTP/1.x request head into a RequestHead, or into a HeadRefusal carrying the status
 * to answer with. find_head_end and skip_blank_lines let the transport locate a complete head in
 * its buffer. parse_request_head then splits the lines, parses the request line, and checks and
 * collects header fields up to kMaxHeaderFields. It requires a single Host on 1.1, settles body
 * framing, and finally derives expects_continue and keep_alive. Bare LF line ends are accepted
 * alongside CRLF.
 */
#include "httpd/request_head.h"

#include <strings.h>

#include <vector>

namespace quillary::httpd {
namespace {

bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is never a token, so an empty method or field name is refused.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// Field values take visible characters, obs-text, blanks and tabs; any other control character
// (CR, NUL) could split or hide a field further down the line.
bool is_field_value(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Only space and tab are trimmed; the caller has already removed a line's trailing CR.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The comma-separated elements of a list field, trimmed, empty ones dropped.
std::vector<std::string_view> list_elements(std::string_view value) {
  // For example, " gzip , ,chunked" gives "gzip" and "chunked".
  std::vector<std::string_view> out;
  while (true) {
    auto comma = value.find(',');
    auto item = trim_blanks(value.substr(0, comma));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) return out;
    value.remove_prefix(comma + 1);
  }
}

bool has_token(const Headers& headers, const char* name, std::string_view token) {
  auto [first, last] = headers.equal_range(name);
  for (auto it = first; it != last; ++it) {
    for (auto item : list_elements(it->second)) {
      // The sizes must be equal, so the match is whole and case-insensitive across every field of
      // that name. "Keep-Alive" matches "keep-alive", while "closed" does not match "close".
      if (item.size() == token.size() && strncasecmp(item.data(), token.data(), token.size()) == 0) return true;
    }
  }
  return false;
}

HeadRefusal bad(std::string message) { return {400, std::move(message)}; }

// Splits at the first two spaces, so "GET /a b HTTP/1.1" leaves "b HTTP/1.1" as the version and is
// refused. A doubled space leaves an empty target, which fails the '/' check.
std::expected<void, HeadRefusal> parse_request_line(std::string_view line, RequestHead& head) {
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::unexpected(bad("malformed request line"));
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method)) return std::unexpected(bad("malformed request line"));
  // Length is checked first, so an overlong target answers 414 even when it is also malformed.
  if (target.size() > kMaxTargetBytes) return std::unexpected(HeadRefusal{414, "request target too long"});
  // Only the origin form: an absolute URI would name a host past the Host check.
  if (!target.starts_with('/')) return std::unexpected(bad("malformed request target"));
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7f) return std::unexpected(bad("malformed request target"));
  }
  // Only exact versions pass. "HTTP/2.0" answers 505, and anything not starting with "HTTP/"
  // answers 400.
  if (version == "HTTP/1.1") {
    head.minor_version = 1;
  } else if (version == "HTTP/1.0") {
    head.minor_version = 0;
  } else if (version.starts_with("HTTP/")) {
    return std::unexpected(HeadRefusal{505, "http version not supported"});
  } else {
    return std::unexpected(bad("malformed request line"));
  }
  head.method = method;
  head.target = target;
  return {};
}

// Transfer-Encoding wins over a missing Content-Length. Across all its fields there must be
// exactly one coding, "chunked", so "gzip, chunked" or an empty value answers 501.
std::expected<void, HeadRefusal> settle_framing(RequestHead& head) {
  const Headers& h = head.headers;
  bool has_encoding = h.count("Transfer-Encoding") > 0;
  auto [cl_first, cl_last] = h.equal_range("Content-Length");
  if (has_encoding) {
    // Both at once is how request smuggling starts; no honest client sends it.
    if (cl_first != cl_last) return std::unexpected(bad("both content-length and transfer-encoding"));
    std::vector<std::string_view> codings;
    auto [first, last] = h.equal_range("Transfer-Encoding");
    for (auto it = first; it != last; ++it) {
      for (auto item : list_elements(it->second)) codings.push_back(item);
    }
    if (codings.size() != 1 || strcasecmp(std::string(codings[0]).c_str(), "chunked") != 0) {
      return std::unexpected(HeadRefusal{501, "unsupported transfer encoding"});
    }
    head.body = RequestHead::Body::Chunked;
    return {};
  }
  std::optional<std::string_view> length;
  for (auto it = cl_first; it != cl_last; ++it) {
    std::string_view value = it->second;
    // At most 18 digits keeps the value below 10^18, so the sum below cannot overflow 64 bits. "5,
    // 5" in one field fails the digit check.
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::unexpected(bad("malformed content-length"));
    }
    // Repeats must match as text, so "5" and "05" conflict.
    if (length && *length != value) return std::unexpected(bad("conflicting content-length"));
    length = value;
  }
  // With neither field, body stays None and content_length stays 0.
  if (!length) return {};
  std::uint64_t n = 0;
  for (char c : *length) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  head.content_length = n;
  head.body = n > 0 ? RequestHead::Body::Length : RequestHead::Body::None;
  return {};
}

}  // namespace

// Looks for an LF followed by LF or CRLF and returns the index just past it. For "GET /
// HTTP/1.1\r\n\r\n", the LF at 15 is followed by CR LF, giving 18. The LF ending the last header
// line must lie at or after `from`. A buffer ending in "\n\r" stays npos until the next byte
// arrives.
std::size_t find_head_end(std::string_view buffer, std::size_t from) {
  for (auto at = buffer.find('\n', from); at != std::string_view::npos; at = buffer.find('\n', at + 1)) {
    if (at + 1 < buffer.size() && buffer[at + 1] == '\n') return at + 2;
    if (at + 2 < buffer.size() && buffer[at + 1] == '\r' && buffer[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

std::size_t skip_blank_lines(std::string_view buffer) {
  std::size_t i = 0;
  while (i < buffer.size() && (buffer[i] == '\r' || buffer[i] == '\n')) ++i;
  // The count of leading CR and LF bytes, which is where the next request starts.
  return i;
}

std::expected<RequestHead, HeadRefusal> parse_request_head(std::string_view text) {
  RequestHead head;
  bool first = true;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // A line without an LF is refused, since a head cut by find_head_end always ends with one.
    if (nl == std::string_view::npos) return std::unexpected(bad("incomplete head"));
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return std::unexpected(bad("stray carriage return"));
    if (first) {
      first = false;
      if (auto ok = parse_request_line(line, head); !ok) return std::unexpected(ok.error());
      continue;
    }
    // The blank line ends the head; nothing after it is read.
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return std::unexpected(bad("folded header field"));
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
      return std::unexpected(bad("malformed header field"));
    }
    std::string_view value = trim_blanks(line.substr(colon + 1));
    if (!is_field_value(value)) return std::unexpected(bad("malformed header field"));
    // The check comes before the insert, so 100 fields pass and the 101st answers 431.
    if (head.headers.size() == kMaxHeaderFields) return std::unexpected(HeadRefusal{431, "too many header fields"});
    head.headers.emplace(std::string(line.substr(0, colon)), std::string(value));
  }
  // Still true only when the text was empty, since an empty first line fails the request line
  // instead.
  if (first) return std::unexpected(bad("empty head"));
  // HTTP/1.1 names the server in exactly one Host field; two could be read two ways.
  std::size_t hosts = head.headers.count("Host");
  if (hosts > 1 || (hosts == 0 && head.minor_version == 1)) return std::unexpected(bad("missing or repeated host"));
  if (auto ok = settle_framing(head); !ok) return std::unexpected(ok.error());
  head.expects_continue = head.minor_version == 1 && has_token(head.headers, "Expect", "100-continue");
  // An HTTP/1.1 connection persists unless "close" is sent. An HTTP/1.0 one persists only with
  // "keep-alive".
  head.keep_alive = head.minor_version == 1 ? !has_token(head.headers, "Connection", "close")
                                            : has_token(head.headers, "Connection", "keep-alive");
  return head;
}

}  // namespace quillary::httpd
