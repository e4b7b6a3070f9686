/*
 * Decodes the JSON argument text of the paper search and read tools. Both decoders go through
 * parse_object, which turns a JSON null into an empty object, and read members through member.
 * Absent and null members therefore keep their defaults, while a member of the wrong type returns
 * an error naming it.
 */
#include "tool/builtin/args.h"

#include "runtime/json.h"

namespace quillary::tool::builtin {
namespace {

runtime::Result<runtime::Json> parse_object(std::string_view text) {
  auto json = runtime::parse_json(text);
  // A parse failure is passed on unchanged.
  if (!json) return json;
  // Arguments of "null" count as no arguments, so every field keeps its default.
  if (json->is_null()) return runtime::Json::object();
  if (!json->is_object()) return runtime::fail("arguments must be a JSON object");
  return json;
}

// The member when present and not null.
const runtime::Json* member(const runtime::Json& object, const char* key) {
  auto it = object.find(key);
  // A null member is treated the same as an absent one.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

runtime::Result<SearchArgs> decode_search_args(std::string_view text) {
  auto json = parse_object(text);
  if (!json) return std::unexpected(json.error());
  SearchArgs args;
  if (const auto* query = member(*json, "query")) {
    if (!query->is_string()) return runtime::fail("query must be a string");
    args.query = query->get<std::string>();
  }
  return args;
}

runtime::Result<ReadArgs> decode_read_args(std::string_view text) {
  auto json = parse_object(text);
  if (!json) return std::unexpected(json.error());
  ReadArgs args;
  if (const auto* paper = member(*json, "paper_id")) {
    if (!paper->is_string()) return runtime::fail("paper_id must be a string");
    args.paper_id = paper->get<std::string>();
  }
  if (const auto* offset = member(*json, "offset")) {
    if (!offset->is_number_integer()) return runtime::fail("offset must be an integer");
    // Unsigned integers above INT64_MAX cannot be read as int64, so for example
    // 9223372036854775808 is rejected here.
    if (offset->is_number_unsigned() && offset->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return runtime::fail("offset out of range");
    }
    // Negative integers pass this check; only their type is verified.
    args.offset = offset->get<std::int64_t>();
  }
  return args;
}

}  // namespace quillary::tool::builtin
