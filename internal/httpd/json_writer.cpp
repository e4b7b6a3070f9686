/*
 * Fills a Response with a JSON answer: the status, the Content-Type header and a body of
 * runtime::to_api_json's text plus a line feed, with one overload for each of the two nlohmann
 * JSON types. writeError wraps a message in an {"error": ...} object, and writeBodyRefusal turns a
 * BodyError into its status and message.
 */
#include "httpd/json_writer.h"

#include "runtime/json.h"

namespace quillary::httpd {

void writeJSON(Response& res, int status, const nlohmann::json& value) {
  res.status = status;
  res.set_header("Content-Type", "application/json");
  // Any body set earlier is replaced, as set_header replaces any earlier Content-Type.
  res.body = runtime::to_api_json(value) + "\n";
}

void writeJSON(Response& res, int status, const nlohmann::ordered_json& value) {
  res.status = status;
  res.set_header("Content-Type", "application/json");
  res.body = runtime::to_api_json(value) + "\n";
}

void writeError(Response& res, int status, std::string_view message) {
  writeJSON(res, status, nlohmann::json{{"error", std::string(message)}});
}

void writeBodyRefusal(Response& res, BodyError error) {
  switch (error) {
    case BodyError::TooLarge: return writeError(res, 413, "request body too large");
    case BodyError::Broken: return writeError(res, 400, "request body cut off or malformed");
    case BodyError::TooComplex: return writeError(res, 400, "json too deeply nested or too large");
    case BodyError::Busy: return writeError(res, 503, "server busy");
    case BodyError::Malformed:
    // Both end the switch and reach the shared 400 "invalid json" below.
    case BodyError::Invalid: break;
  }
  writeError(res, 400, "invalid json");
}

}  // namespace quillary::httpd
