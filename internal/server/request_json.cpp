#include "server/request_json.h"

#include <cstdint>

#include <fmt/format.h>

#include "config/config.h"

namespace quillary::server {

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

TopK topKMember(const runtime::Json& body, int* out) {
  auto it = body.find("top_k");
  if (it == body.end() || it->is_null()) return TopK::Ok;
  if (!it->is_number_integer()) return TopK::NotInteger;
  // Read unsigned first: a huge value must be refused, never narrowed into range.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(config::kMaxTopK))
    return TopK::OutOfRange;
  auto n = it->get<std::int64_t>();
  if (n < 0 || n > config::kMaxTopK) return TopK::OutOfRange;
  *out = static_cast<int>(n);
  return TopK::Ok;
}

std::string topKRangeError() { return fmt::format("top_k must be between 0 and {}", config::kMaxTopK); }

}  // namespace quillary::server
