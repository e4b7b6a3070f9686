#include "httpd/request_json.h"

namespace quillary::httpd {

std::expected<runtime::Json, BodyError> readJSONObject(const Request& req, std::size_t max_bytes,
                                                       bool empty_is_object) {
  // The shape is judged as the bytes arrive: a body nested too deeply is refused at the level
  // past the limit, before the rest of it is read, held or parsed.
  const runtime::JsonLimits limits = runtime::json_limits_for(max_bytes);
  runtime::JsonShapeCheck shape(limits);
  auto raw = req.read_body(max_bytes, [&](std::string_view piece) {
    return shape.feed(piece) == runtime::JsonShapeCheck::Verdict::Fits;
  });
  if (shape.verdict() != runtime::JsonShapeCheck::Verdict::Fits) return std::unexpected(BodyError::TooComplex);
  if (!raw) return std::unexpected(raw.error());
  auto parsed = runtime::parse_json(empty_is_object && raw->empty() ? "{}" : *raw, limits);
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

}  // namespace quillary::httpd
