/*
 * Builds the body of a streamed chat-completions request. Each Message is reduced to its wire form
 * by wire_message: tool messages carry only content and call id, and other messages carry text or
 * content parts with inlined images, plus their tool calls. buildBody then adds the model, the
 * streaming flags, the optional limits and the tool definitions, and serializes the result with
 * to_api_json. Images listed in image_refs are read from disk by imageDataURL and inlined as
 * base64 data URLs.
 */
#include "provider/openai/body.h"

#include <cctype>
#include <cmath>

#include "provider/message_json.h"
#include "runtime/file.h"
#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::provider::openai {
namespace {

using runtime::OrderedJson;

// Standard base64 with '=' padding, emitting four characters per three bytes. Example: the two
// bytes "Ma" give v=0x4D6100, whose indices 19, 22 and 4 give "TWE", and one "=" pads the result
// to "TWE=".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (size_t rest = bytes.size() - i) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A temperature of 1.0 is written as 1, while 0.7 stays 0.7.
OrderedJson number(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return static_cast<long long>(v);
  return v;
}

// Store-only fields such as thinking, timestamp, usage and the ids never reach the wire. A tool
// message always sends content, even when it is empty, along with its tool_call_id. Only
// image_refs are inlined. With image_refs, content becomes a list of parts: the text part first,
// then one image_url part per image that could be read. If there is no text and no image can be
// read, content is left out.
OrderedJson wire_message(const Message& m) {
  OrderedJson j = OrderedJson::object();
  j["role"] = m.role;
  if (m.role == kRoleTool) {
    j["content"] = m.content;
    j["tool_call_id"] = m.tool_call_id;
    return j;
  }
  if (!m.image_refs.empty()) {
    OrderedJson parts = OrderedJson::array();
    if (!m.content.empty()) parts.push_back({{"type", "text"}, {"text", m.content}});
    for (const auto& path : m.image_refs) {
      auto url = imageDataURL(path);
      if (!url) continue;  // an unreadable image is left out; the text still goes
      OrderedJson image = OrderedJson::object();
      image["url"] = std::move(*url);
      OrderedJson part = OrderedJson::object();
      part["type"] = "image_url";
      part["image_url"] = std::move(image);
      parts.push_back(std::move(part));
    }
    if (!parts.empty()) j["content"] = std::move(parts);
  } else if (!m.content.empty()) {
    j["content"] = m.content;
  }
  if (!m.tool_calls.empty()) {
    OrderedJson calls = OrderedJson::array();
    for (const auto& call : m.tool_calls) {
      OrderedJson function = OrderedJson::object();
      function["name"] = call.name;
      function["arguments"] = call.arguments;
      OrderedJson item = OrderedJson::object();
      item["id"] = call.id;
      item["type"] = "function";
      item["function"] = std::move(function);
      calls.push_back(std::move(item));
    }
    j["tool_calls"] = std::move(calls);
  }
  return j;
}

}  // namespace

// The extension is taken from the last path component after '/' or '\\' and lower-cased. So
// "dir.v2/file" has no extension and fails with an empty quoted extension. An unsupported type is
// rejected before the file is opened, and a read error or a file over the size cap is returned
// unchanged.
runtime::Result<std::string> imageDataURL(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  size_t dot = last.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* media = nullptr;
  if (ext == ".png") {
    media = "image/png";
  } else if (ext == ".jpg" || ext == ".jpeg") {
    media = "image/jpeg";
  } else {
    return runtime::fail("unsupported image ext " + runtime::quote(ext));
  }
  auto bytes = runtime::read_file(path, kMaxImageBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return std::string("data:") + media + ";base64," + base64(*bytes);
}

// Keys are written in a fixed order. max_tokens is written only when it is positive, temperature
// only when it is given, reasoning_effort only when it is non-empty, and tools only when there are
// any. The first tool whose schema fails aborts the whole body.
runtime::Result<std::string> buildBody(const std::vector<Message>& messages, const std::string& model, int max_tokens,
                                       const std::vector<ToolDef>& tools, const std::string& reasoning_effort,
                                       std::optional<double> temperature) {
  OrderedJson body = OrderedJson::object();
  body["model"] = model;
  OrderedJson wire = OrderedJson::array();
  for (const auto& m : messages) wire.push_back(wire_message(m));
  body["messages"] = std::move(wire);
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  if (max_tokens > 0) body["max_tokens"] = max_tokens;
  if (temperature) {
    // JSON has no NaN or infinity, so a non-finite temperature is refused here, before
    // serialization.
    if (!std::isfinite(*temperature)) return runtime::fail("json: unsupported value: temperature is not finite");
    body["temperature"] = number(*temperature);
  }
  if (!reasoning_effort.empty()) body["reasoning_effort"] = reasoning_effort;
  if (!tools.empty()) {
    OrderedJson defs = OrderedJson::array();
    for (const auto& t : tools) {
      auto def = tool_def_to_json(t);
      if (!def) return std::unexpected(def.error());
      defs.push_back(std::move(*def));
    }
    body["tools"] = std::move(defs);
  }
  return runtime::to_api_json(body);
}

}  // namespace quillary::provider::openai
