#pragma once
// The request line and header fields of one HTTP/1.x request, and how its body is framed. The
// transport reads a head whole, under a size cap, before anything else looks at it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "httpd/http.h"

namespace quillary::httpd {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
inline constexpr std::size_t kMaxTargetBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderFields = 100;

struct RequestHead {
  std::string method;
  std::string target;  // origin form: starts with "/"
  int minor_version = 1;  // HTTP/1.<minor>
  Headers headers;
  enum class Body { None, Length, Chunked } body = Body::None;
  std::uint64_t content_length = 0;
  bool expects_continue = false;
  // Whether the client asks to keep the connection for another request.
  bool keep_alive = true;
};

// A head refused before any handler runs: the status and the "error" text to answer with.
struct HeadRefusal {
  int status;
  std::string message;
};

// Where the head in `buffer` ends (just past its blank line), or npos while it is incomplete.
// Searching resumes at `from`, so a head that trickles in is not scanned again and again.
std::size_t find_head_end(std::string_view buffer, std::size_t from = 0);

// Drops the empty lines a client may send between requests.
std::size_t skip_blank_lines(std::string_view buffer);

// Parses a complete head, blank line included.
std::expected<RequestHead, HeadRefusal> parse_request_head(std::string_view head);

}  // namespace quillary::httpd
