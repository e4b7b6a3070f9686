#pragma once
// JSON as the program writes and reads it. Include only where JSON is handled: it pulls in
// nlohmann-json. Use nlohmann::ordered_json where a fixed key order matters.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/error.h"

namespace quillary::runtime {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact output for the HTTP API and files: invalid UTF-8 replaced by U+FFFD, and "<", ">",
// "&", U+2028 and U+2029 escaped so the text is safe inside HTML and script.
std::string to_api_json(const Json& value);
std::string to_api_json(const OrderedJson& value);
// The same, indented by two blanks.
std::string to_api_json_indented(const Json& value);
std::string to_api_json_indented(const OrderedJson& value);

// Parses without throwing; the error names the byte offset.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// Reads a member of the expected type, or the fallback when it is missing or of another type.
template <class T, class J>
T value_or(const J& object, std::string_view key, T fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  try {
    return it->template get<T>();
  } catch (const nlohmann::json::exception&) {
    return fallback;
  }
}

}  // namespace quillary::runtime
