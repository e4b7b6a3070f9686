#include "server/request_json.h"

namespace quillary::server {

std::expected<runtime::Json, BodyError> readJSONObject(const Request& req, std::size_t max_bytes,
                                                       bool empty_is_object) {
  auto raw = req.read_body(max_bytes);
  if (!raw) return std::unexpected(raw.error());
  auto parsed = runtime::parse_json(empty_is_object && raw->empty() ? "{}" : *raw);
  if (!parsed || !parsed->is_object()) return std::unexpected(BodyError::Invalid);
  return std::move(*parsed);
}

bool stringMember(const runtime::Json& body, const char* key, std::string* out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

bool boolMember(const runtime::Json& body, const char* key, std::optional<bool>* out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  *out = it->get<bool>();
  return true;
}

}  // namespace quillary::server
