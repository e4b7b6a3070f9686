#pragma once
// Answers a request for a stored file the way a static file server does.

#include <cstdint>
#include <ctime>
#include <string_view>

#include "httpd/http.h"

namespace quillary::httpd {

// A regular file opened for one answer; the caller keeps `fd` open until the answer is made.
struct StoredFile {
  int fd = -1;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  std::string_view name;  // its extension names the content type
};

// GET or HEAD: Last-Modified with the conditional requests that compare against it (304, 412),
// byte ranges on GET (206, several as multipart/byteranges; 416 when none can be served, the
// whole file when If-Range names another date), and a content type from the name's extension
// or, without a known one, from the first bytes.
void answerStoredFile(const Request& req, Response& res, const StoredFile& file);

}  // namespace quillary::httpd
