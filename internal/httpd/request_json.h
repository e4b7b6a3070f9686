#pragma once
// Request bodies that must be one JSON object, and their optional typed members.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "httpd/http.h"
#include "runtime/json.h"

namespace quillary::httpd {

// The body as a JSON object: TooLarge over `max_bytes`, Broken when the transport could not
// deliver it whole, TooComplex past the JSON limits of a body of `max_bytes` (depth, values),
// Invalid when it is missing or not an object. `empty_is_object`: an empty body reads as {}.
std::expected<runtime::Json, BodyError> readJSONObject(const Request& req, std::size_t max_bytes,
                                                       bool empty_is_object = false);

// An optional member of the expected kind: absent or null leaves `out` alone and gives true;
// a member of another type gives false.
bool stringMember(const runtime::Json& body, const char* key, std::string* out);
bool boolMember(const runtime::Json& body, const char* key, std::optional<bool>* out);

}  // namespace quillary::httpd
