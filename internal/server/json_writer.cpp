/*
 * Turns a status and a JSON value into a Response with the application/json content type and a
 * body from runtime::to_api_json plus one line feed. writeError wraps a message as {"error":
 * message}, and writeBodyRefusal sends 413 for TooLarge and 400 for every other BodyError.
 */
#include "server/json_writer.h"

#include "runtime/json.h"

namespace quillary::server {

void writeJSON(Response& res, int status, const nlohmann::json& value) {
  res.status = status;
  res.set_header("Content-Type", "application/json");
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
  if (error == BodyError::TooLarge) return writeError(res, 413, "request body too large");
  writeError(res, 400, "invalid json");
}

}  // namespace quillary::server
