#include "runtime/json.h"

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
Result<J> parse(std::string_view text) {
  try {
    return J::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return fail(Error::coded("json_syntax", e.what()));
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::coded("json_syntax", e.what()));
  }
}

}  // namespace

std::string to_api_json(const Json& value) { return dump(value, -1); }
std::string to_api_json(const OrderedJson& value) { return dump(value, -1); }
std::string to_api_json_indented(const Json& value) { return dump(value, 2); }
std::string to_api_json_indented(const OrderedJson& value) { return dump(value, 2); }

Result<Json> parse_json(std::string_view text) { return parse<Json>(text); }
Result<OrderedJson> parse_ordered_json(std::string_view text) { return parse<OrderedJson>(text); }

}  // namespace quillary::runtime
