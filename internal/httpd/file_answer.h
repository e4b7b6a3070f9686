#pragma once
// Answers a request for a file on disk the way a static file server does. Every file the server
// hands out goes this way: the add-in and launcher folders, page images and the stored files of
// sessions.

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "httpd/http.h"
#include "runtime/unique_fd.h"

namespace quillary::httpd {

// A regular file opened for one answer; the caller keeps `fd` open until the answer is made.
struct StoredFile {
  int fd = -1;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  std::string_view name;  // its extension names the content type
  std::string_view type;  // the content type, when the caller settles it
};

// GET or HEAD: Last-Modified with the conditional requests that compare against it (304, 412),
// byte ranges on GET (206, several as multipart/byteranges; 416 when none can be served, the
// whole file when If-Range names another date), and a content type: the caller's, else from the
// name's extension or, without a known one, from the first bytes.
void answerStoredFile(const Request& req, Response& res, const StoredFile& file);

// A regular file opened strictly inside a folder.
struct OpenedFile {
  runtime::UniqueFd fd;
  std::uint64_t size = 0;
  std::time_t modified = 0;
};
enum class OpenRefusal {
  NotFound,    // missing, outside the folder (links and all) or no regular file
  StatFailed,  // opened, but its status could not be read
};
std::expected<OpenedFile, OpenRefusal> openFileInside(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path);

// Answers the file at `path` when it is a regular file strictly inside `folder`; anything else
// gets a plain-text 404. Its content type is `type`, else the one its extension names (unknown:
// application/octet-stream): the files of a folder are typed by their names alone.
void serveFileInside(const Request& req, Response& res, const std::filesystem::path& folder,
                     const std::filesystem::path& path, std::string_view type = {});

// The plain-text 404 of a file that is not served.
void writeFileNotFound(Response& res);

// True for a plain file name: not empty, no separators, not "." or "..".
bool safe_file_name(std::string_view name);

// The content type an extension names; application/octet-stream for one it does not.
std::string content_type_for(const std::filesystem::path& path);

}  // namespace quillary::httpd
