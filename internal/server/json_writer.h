#pragma once
// JSON answers: Content-Type application/json, the HTML-safe compact form, one line feed.

#include <nlohmann/json_fwd.hpp>

#include "server/http.h"

namespace quillary::server {

void writeJSON(Response& res, int status, const nlohmann::json& value);
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);
// {"error": message}
void writeError(Response& res, int status, std::string_view message);

}  // namespace quillary::server
