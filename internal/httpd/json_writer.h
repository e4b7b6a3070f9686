#pragma once
// JSON answers: Content-Type application/json, the HTML-safe compact form, one line feed.

#include <nlohmann/json_fwd.hpp>

#include "httpd/http.h"

namespace quillary::httpd {

void writeJSON(Response& res, int status, const nlohmann::json& value);
void writeJSON(Response& res, int status, const nlohmann::ordered_json& value);
// {"error": message}
void writeError(Response& res, int status, std::string_view message);
// The answer to a body that was not taken: 413 {"error":"request body too large"}, 503
// {"error":"server busy"}, or 400 with what went wrong ({"error":"invalid json"} for a body that
// is not the JSON the route wants).
void writeBodyRefusal(Response& res, BodyError error);
// For routes with answers of their own to a body that is not the JSON they want: answers a body
// that was never taken whole (too large, cut off, past the JSON limits), so that nothing acts on
// part of it; true when it did.
template <class T>
bool answeredUnread(const std::expected<T, BodyError>& read, Response& res) {
  if (read || read.error() == BodyError::Invalid || read.error() == BodyError::Malformed) return false;
  writeBodyRefusal(res, read.error());
  return true;
}
// Stricter, for routes that read a body without their members as empty and act on it: a body
// that is not JSON at all is refused too, so noise never passes for an empty request.
template <class T>
bool answeredUnlessJson(const std::expected<T, BodyError>& read, Response& res) {
  if (read || read.error() == BodyError::Invalid) return false;
  writeBodyRefusal(res, read.error());
  return true;
}

}  // namespace quillary::httpd
