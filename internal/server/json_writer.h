#pragma once
// JSON answers: Content-Type application/json, the HTML-safe compact form, one line feed.

#include <nlohmann/json_fwd.hpp>

#include "server/http.h"

namespace quillary::server {

void writeJSON(Response& res, int status, const nlohmann::json& value);
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);
// {"error": message}
void writeError(Response& res, int status, std::string_view message);
// The answer to a body that was not read: 413 {"error":"request body too large"}, or 400
// {"error":"invalid json"} (every route that reads a body takes JSON).
void writeBodyRefusal(Response& res, BodyError error);
// Answers 413 when `read` failed for its size, for routes with answers of their own to a
// broken body; true when it did.
template <class T>
bool answeredTooLarge(const std::expected<T, BodyError>& read, Response& res) {
  if (read || read.error() != BodyError::TooLarge) return false;
  writeBodyRefusal(res, BodyError::TooLarge);
  return true;
}

}  // namespace quillary::server
