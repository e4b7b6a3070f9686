#include "runtime/json.h"

#include <algorithm>

#include <fmt/format.h>

namespace quillary::runtime {
namespace {

// Escapes applied after serialising: these characters can only occur inside strings there.
std::string escape_html(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

template <class J>
std::string dump(const J& value, int indent) {
  return escape_html(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

template <class J>
Result<J> parse(std::string_view text, const JsonLimits& limits) {
  switch (JsonShapeCheck(limits).feed(text)) {
    case JsonShapeCheck::Verdict::Fits: break;
    case JsonShapeCheck::Verdict::TooDeep:
      return fail(Error::coded("json_too_deep", fmt::format("json nested deeper than {} levels", limits.max_depth)));
    case JsonShapeCheck::Verdict::TooManyValues:
      return fail(Error::coded("json_too_many_values", fmt::format("json holds more than {} values", limits.max_values)));
  }
  try {
    return J::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return fail(Error::coded("json_syntax", e.what()));
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::coded("json_syntax", e.what()));
  }
}

}  // namespace

JsonLimits json_limits_for(std::size_t max_bytes) {
  return JsonLimits{.max_values = std::max<std::uint64_t>(1024, max_bytes / 32)};
}

JsonShapeCheck::Verdict JsonShapeCheck::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* end = p + piece.size();
  while (verdict_ == Verdict::Fits && p < end) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
        ++p;
        continue;
      }
      // Text inside a string cannot nest: skip to the next quote or backslash in one go.
      const char* stop = std::find_if(p, end, [](char c) { return c == '"' || c == '\\'; });
      if (stop == end) break;
      if (*stop == '"') in_string_ = false;
      else escaped_ = true;
      p = stop + 1;
      continue;
    }
    switch (*p++) {
      case '"': in_string_ = true; break;
      case '[':
      case '{':
        if (++depth_ > limits_.max_depth) verdict_ = Verdict::TooDeep;
        else if (++values_ > limits_.max_values) verdict_ = Verdict::TooManyValues;
        break;
      case ']':
      case '}':
        if (depth_ > 0) --depth_;
        break;
      case ',':
        if (++values_ > limits_.max_values) verdict_ = Verdict::TooManyValues;
        break;
      default: break;
    }
  }
  return verdict_;
}

std::string to_api_json(const Json& value) { return dump(value, -1); }
std::string to_api_json(const OrderedJson& value) { return dump(value, -1); }
std::string to_api_json_indented(const Json& value) { return dump(value, 2); }
std::string to_api_json_indented(const OrderedJson& value) { return dump(value, 2); }

Result<Json> parse_json(std::string_view text, const JsonLimits& limits) { return parse<Json>(text, limits); }
Result<OrderedJson> parse_ordered_json(std::string_view text, const JsonLimits& limits) {
  return parse<OrderedJson>(text, limits);
}

}  // namespace quillary::runtime
