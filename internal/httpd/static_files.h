#pragma once
// The folders of web files: the add-in's and the launcher's pages, served below a path prefix.
// Nothing outside the folder is ever served, whatever the request path holds.

#include <string>
#include <string_view>

#include "httpd/http.h"

namespace quillary::httpd {

// Serves the file named by the request path below `prefix` inside `dir` (index.html for a
// folder). 404 without the prefix or for anything that would leave the folder, also through a
// symbolic link.
void serveFolder(const Request& req, Response& res, const std::string& dir, std::string_view prefix);

// The add-in folder: no-cache, and app.html for client-side routes (no extension, not a file).
Handler addonHandler(const std::string& dir);

}  // namespace quillary::httpd
