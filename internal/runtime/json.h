#pragma once
// JSON as the program writes and reads it. Include only where JSON is handled: it pulls in
// nlohmann-json. Use nlohmann::ordered_json where a fixed key order matters.

#include <cstddef>
#include <cstdint>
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

// How deep JSON read from outside may nest: far past any honest document, and shallow enough
// for the recursive walks of the JSON library (dump, copy, compare) on any thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonLimits {
  std::size_t max_depth = kMaxJsonDepth;
  // Containers plus list and member separators: a bound on the size of the parsed tree.
  std::uint64_t max_values = UINT64_MAX;
};

// The limits for a text of at most `max_bytes` (a request body under its route's limit): one
// value for every 32 bytes the text may have, so the tree stays near the size of the text.
JsonLimits json_limits_for(std::size_t max_bytes);

// Watches JSON text piece by piece, without parsing it, for nesting or a number of values past
// its limits, so a reader can stop taking a text before holding or building it whole. Exact
// for well-formed text; on malformed text it never counts lower than the parser would get.
class JsonShapeCheck {
 public:
  enum class Verdict { Fits, TooDeep, TooManyValues };
  explicit JsonShapeCheck(JsonLimits limits = {}) : limits_(limits) {}
  // The verdict on everything fed so far; once past a limit it stays there.
  Verdict feed(std::string_view piece);
  Verdict verdict() const { return verdict_; }

 private:
  JsonLimits limits_;
  Verdict verdict_ = Verdict::Fits;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t depth_ = 0;
  std::uint64_t values_ = 0;
};

// Parses without throwing, refusing text past `limits` before the parser sees it (codes
// "json_too_deep", "json_too_many_values"); a syntax error names the byte offset ("json_syntax").
Result<Json> parse_json(std::string_view text, const JsonLimits& limits = {});
Result<OrderedJson> parse_ordered_json(std::string_view text, const JsonLimits& limits = {});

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
