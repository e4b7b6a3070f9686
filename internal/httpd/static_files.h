#pragma once
// Files served from a folder: the add-in and launcher pages and the stored files of sessions.
// Nothing outside the folder is ever served, whatever the request path holds.

#include <filesystem>
#include <string>
#include <string_view>

#include "httpd/http.h"

namespace quillary::httpd {

// True for a plain file name: not empty, no separators, not "." or "..".
bool safe_file_name(std::string_view name);

// Serves `path` (a regular file) with a content type from its extension and its modification
// time; answers 304 to a matching If-Modified-Since and 404 when the file is missing.
void serveFile(const Request& req, Response& res, const std::filesystem::path& path);

// As serveFile, but only when `path` resolves, links and all, to a regular file strictly inside
// `folder`: a link that leads out of the folder answers 404.
void serveFileInside(const Request& req, Response& res, const std::filesystem::path& folder,
                     const std::filesystem::path& path);

// Serves the file named by the request path below `prefix` inside `dir` (index.html for a
// folder). 404 without the prefix or for anything that would leave the folder, also through a
// symbolic link.
void serveFolder(const Request& req, Response& res, const std::string& dir, std::string_view prefix);

// The add-in folder: no-cache, and app.html for client-side routes (no extension, not a file).
Handler addonHandler(const std::string& dir);

std::string content_type_for(const std::filesystem::path& path);

}  // namespace quillary::httpd
