/*
 * Converts Message and its parts to ordered JSON for session-store lines and back again, and turns
 * a ToolDef into request JSON. Writers insert keys in a fixed order and skip optional members that
 * are zero or empty. Readers go through read and member, which leave missing or null keys at their
 * zero value. A wrong type makes nlohmann throw; tool_call_from_json and message_from_json catch
 * that once and turn it into a runtime failure. zone_offset records a timestamp's zone on read,
 * and format_timestamp writes the same zone back, so a stored line round-trips byte for byte.
 */
#include "provider/message_json.h"

#include <cmath>

#include "rag/sources/source_json.h"
#include "refcheck/entry_check_json.h"
#include "runtime/format.h"

namespace quillary::provider {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// Integral floats are written without a fraction ("12", not "12.0"), as the peers expect.
OrderedJson number(double v) {
  // Example: 40.0 becomes the integer 40, while 12.5, NaN and infinities stay doubles. The 1e15
  // bound keeps the cast to long long well inside its range.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return static_cast<long long>(v);
  return v;
}

// Missing or null members keep their zero value; a wrong type throws and is caught once.
template <class T>
void read(const Json& json, const char* key, T& out) {
  // it->get<T>() throws nlohmann's type_error on a mismatch, for example {"role":5} read into a
  // string. The callers' catch blocks turn that into an error.
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return;
  out = it->get<T>();
}

// The pointer refers into `json` and is valid only while `json` lives. Returning nullptr for a
// missing or null key keeps the matching optional section unset.
const Json* member(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return nullptr;
  return &*it;
}

// "+08:00" or "Z" at the end of a stored time, as seconds east of UTC.
std::optional<std::chrono::seconds> zone_offset(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.back() == 'Z' || text.back() == 'z') return std::chrono::seconds(0);
  if (text.size() < 6) return std::nullopt;
  std::string_view tail = text.substr(text.size() - 6);
  if ((tail[0] != '+' && tail[0] != '-') || tail[3] != ':') return std::nullopt;
  int hours = (tail[1] - '0') * 10 + (tail[2] - '0');
  int minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
  std::chrono::seconds offset(hours * 3600 + minutes * 60);
  return tail[0] == '-' ? -offset : offset;
}

Usage usage_from_json(const Json& j) {
  Usage u;
  read(j, "prompt_tokens", u.prompt_tokens);
  read(j, "completion_tokens", u.completion_tokens);
  read(j, "cache_hit_tokens", u.cache_hit_tokens);
  read(j, "cache_miss_tokens", u.cache_miss_tokens);
  return u;
}

ContextStats context_stats_from_json(const Json& j) {
  ContextStats s;
  read(j, "total_tokens", s.total_tokens);
  read(j, "context_window", s.context_window);
  // get_ref<array_t> throws type_error when "segments" is not an array, so a malformed section
  // fails the whole message.
  if (const Json* segments = member(j, "segments")) {
    for (const Json& item : segments->get_ref<const Json::array_t&>()) {
      ContextSegment seg;
      read(item, "key", seg.key);
      read(item, "label", seg.label);
      read(item, "tokens", seg.tokens);
      read(item, "percent", seg.percent);
      s.segments.push_back(std::move(seg));
    }
  }
  read(j, "cache_hit_rate", s.cache_hit_rate);
  return s;
}

// Members are written only when they are non-zero or true, so a default CiteStats becomes {}.
// Example: {2,0,0,true,false} becomes {"normalized":2,"zero_cite":true}. The reader's zero
// defaults restore the members that were left out.
OrderedJson cite_to_json(const CiteStats& c) {
  OrderedJson j = OrderedJson::object();
  if (c.normalized) j["normalized"] = c.normalized;
  if (c.stripped) j["stripped"] = c.stripped;
  if (c.illegal) j["illegal"] = c.illegal;
  if (c.zero_cite) j["zero_cite"] = true;
  if (c.refusal_zero) j["refusal_zero"] = true;
  return j;
}

CiteStats cite_from_json(const Json& j) {
  CiteStats c;
  read(j, "normalized", c.normalized);
  read(j, "stripped", c.stripped);
  read(j, "illegal", c.illegal);
  read(j, "zero_cite", c.zero_cite);
  read(j, "refusal_zero", c.refusal_zero);
  return c;
}

OrderedJson asset_to_json(const MessageAsset& a) {
  OrderedJson j = OrderedJson::object();
  j["kind"] = a.kind;
  j["name"] = a.name;
  j["path"] = a.path;
  // A zero size is left out and reads back as 0, so the asset still compares equal after a round
  // trip.
  if (a.size) j["size"] = a.size;
  return j;
}

OrderedJson artifact_to_json(const Artifact& a) {
  OrderedJson j = OrderedJson::object();
  j["id"] = a.id;
  j["kind"] = a.kind;
  j["name"] = a.name;
  j["path"] = a.path;
  if (a.size) j["size"] = a.size;
  if (!a.meta.empty()) {
    auto& meta = j["meta"] = OrderedJson::object();
    for (const auto& [k, v] : a.meta) meta[k] = v;  // sorted by key
  }
  return j;
}

}  // namespace

OrderedJson tool_call_to_json(const ToolCall& call) {
  OrderedJson j = OrderedJson::object();
  j["id"] = call.id;
  j["name"] = call.name;
  j["arguments"] = call.arguments;
  return j;
}

runtime::Result<ToolCall> tool_call_from_json(const Json& json) {
  // A non-object is rejected before any lookup. This function has its own catch so it also works
  // on its own, outside message_from_json.
  if (!json.is_object()) return runtime::fail("provider: tool call is not a JSON object");
  ToolCall call;
  try {
    read(json, "id", call.id);
    read(json, "name", call.name);
    read(json, "arguments", call.arguments);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string("provider: tool call: ") + e.what());
  }
  return call;
}

// All four counts are always written, even when they are zero; the reader tolerates missing ones
// anyway.
OrderedJson usage_to_json(const Usage& u) {
  OrderedJson j = OrderedJson::object();
  j["prompt_tokens"] = u.prompt_tokens;
  j["completion_tokens"] = u.completion_tokens;
  j["cache_hit_tokens"] = u.cache_hit_tokens;
  j["cache_miss_tokens"] = u.cache_miss_tokens;
  return j;
}

// "segments" is always written, even as an empty array. context_window and cache_hit_rate are
// dropped when zero, and number() writes a percent of 40.0 as 40.
OrderedJson context_stats_to_json(const ContextStats& s) {
  OrderedJson j = OrderedJson::object();
  j["total_tokens"] = s.total_tokens;
  if (s.context_window) j["context_window"] = s.context_window;
  auto& segments = j["segments"] = OrderedJson::array();
  for (const auto& seg : s.segments) {
    OrderedJson item = OrderedJson::object();
    item["key"] = seg.key;
    item["label"] = seg.label;
    item["tokens"] = seg.tokens;
    item["percent"] = number(seg.percent);
    segments.push_back(std::move(item));
  }
  if (s.cache_hit_rate != 0) j["cache_hit_rate"] = number(s.cache_hit_rate);
  return j;
}

// With an offset, the time point is shifted by that offset and formatted as UTC, so the digits
// show local wall-clock time; the trailing "Z" is then replaced by ±HH:MM. Example: 1700000000 s
// with -19800 s gives "…T16:43:20…Z". Then 19800/36000=0, 19800/3600%10=5, 1800/600=3 and
// 1800/60%10=0 give "-05:30". The two-digit hour only holds for offsets under 100 hours.
std::string format_timestamp(const Message& m) {
  if (!m.timestamp_offset) return runtime::format_rfc3339(m.timestamp);
  std::string text = runtime::format_rfc3339(m.timestamp + *m.timestamp_offset, /*utc=*/true);
  auto offset = m.timestamp_offset->count();
  if (offset == 0) return text;
  text.pop_back();  // the "Z"
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  text += sign;
  text += std::to_string(offset / 36000) + std::to_string(offset / 3600 % 10);
  text += ':';
  text += std::to_string(offset % 3600 / 600) + std::to_string(offset % 3600 / 60 % 10);
  return text;
}

// role and timestamp are always present; every other key appears only when non-empty or set. A
// summary with an empty role therefore still writes "role":"". Key order is the insertion order
// below.
OrderedJson message_to_json(const Message& m) {
  OrderedJson j = OrderedJson::object();
  j["role"] = m.role;
  if (!m.content.empty()) j["content"] = m.content;
  if (!m.thinking.empty()) j["thinking"] = m.thinking;
  if (!m.tool_calls.empty()) {
    auto& calls = j["tool_calls"] = OrderedJson::array();
    for (const auto& call : m.tool_calls) calls.push_back(tool_call_to_json(call));
  }
  if (!m.tool_call_id.empty()) j["tool_call_id"] = m.tool_call_id;
  if (!m.name.empty()) j["name"] = m.name;
  j["timestamp"] = format_timestamp(m);
  if (!m.model.empty()) j["model"] = m.model;
  if (m.usage) j["usage"] = usage_to_json(*m.usage);
  if (m.context_stats) j["context_stats"] = context_stats_to_json(*m.context_stats);
  if (!m.images.empty()) j["images"] = m.images;
  if (!m.image_refs.empty()) j["image_refs"] = m.image_refs;
  if (!m.assets.empty()) {
    auto& assets = j["assets"] = OrderedJson::array();
    for (const auto& a : m.assets) assets.push_back(asset_to_json(a));
  }
  if (!m.id.empty()) j["id"] = m.id;
  if (!m.parent_id.empty()) j["parent_id"] = m.parent_id;
  if (!m.kind.empty()) j["kind"] = m.kind;
  if (!m.first_kept_id.empty()) j["first_kept_id"] = m.first_kept_id;
  if (!m.sources.empty()) {
    auto& sources = j["sources"] = OrderedJson::array();
    for (const auto& s : m.sources) sources.push_back(rag::sources::source_to_json(s));
  }
  if (m.cite) j["cite"] = cite_to_json(*m.cite);
  if (!m.artifacts.empty()) {
    auto& artifacts = j["artifacts"] = OrderedJson::array();
    for (const auto& a : m.artifacts) artifacts.push_back(artifact_to_json(a));
  }
  if (!m.ref_checks.empty()) {
    auto& checks = j["ref_checks"] = OrderedJson::array();
    for (const auto& c : m.ref_checks) checks.push_back(refcheck::entry_check_to_json(c));
  }
  return j;
}

std::string marshal_message(const Message& message) { return runtime::to_api_json(message_to_json(message)); }

// A nested failure in a tool call, source or ref check returns that nested error unchanged,
// without the "provider: message" prefix. A type mismatch anywhere is caught below and given that
// prefix.
runtime::Result<Message> message_from_json(const Json& json) {
  if (!json.is_object()) return runtime::fail("provider: message is not a JSON object");
  Message m;
  try {
    read(json, "role", m.role);
    read(json, "content", m.content);
    read(json, "thinking", m.thinking);
    if (const Json* calls = member(json, "tool_calls")) {
      for (const Json& item : calls->get_ref<const Json::array_t&>()) {
        auto call = tool_call_from_json(item);
        if (!call) return std::unexpected(call.error());
        m.tool_calls.push_back(std::move(*call));
      }
    }
    read(json, "tool_call_id", m.tool_call_id);
    read(json, "name", m.name);
    if (const Json* ts = member(json, "timestamp")) {
      // get_ref throws type_error if the timestamp is not a string, for example a number.
      const auto& text = ts->get_ref<const std::string&>();
      auto when = runtime::parse_rfc3339(text);
      if (!when) return runtime::fail("provider: bad timestamp " + runtime::quote(text));
      m.timestamp = *when;
      // The offset comes from the same text, so format_timestamp writes it back unchanged. Text
      // that parse_rfc3339 accepted but that has no Z or ±HH:MM tail gets nullopt, and is written
      // in the local zone.
      m.timestamp_offset = zone_offset(text);
    }
    read(json, "model", m.model);
    if (const Json* u = member(json, "usage")) m.usage = usage_from_json(*u);
    if (const Json* s = member(json, "context_stats")) m.context_stats = context_stats_from_json(*s);
    read(json, "images", m.images);
    read(json, "image_refs", m.image_refs);
    if (const Json* assets = member(json, "assets")) {
      for (const Json& item : assets->get_ref<const Json::array_t&>()) {
        MessageAsset a;
        read(item, "kind", a.kind);
        read(item, "name", a.name);
        read(item, "path", a.path);
        read(item, "size", a.size);
        m.assets.push_back(std::move(a));
      }
    }
    read(json, "id", m.id);
    read(json, "parent_id", m.parent_id);
    read(json, "kind", m.kind);
    read(json, "first_kept_id", m.first_kept_id);
    if (const Json* sources = member(json, "sources")) {
      for (const Json& item : sources->get_ref<const Json::array_t&>()) {
        auto source = rag::sources::source_from_json(item);
        if (!source) return std::unexpected(source.error());
        m.sources.push_back(std::move(*source));
      }
    }
    if (const Json* c = member(json, "cite")) m.cite = cite_from_json(*c);
    if (const Json* artifacts = member(json, "artifacts")) {
      for (const Json& item : artifacts->get_ref<const Json::array_t&>()) {
        Artifact a;
        read(item, "id", a.id);
        read(item, "kind", a.kind);
        read(item, "name", a.name);
        read(item, "path", a.path);
        read(item, "size", a.size);
        // "meta" must be an object of strings; any non-string value throws.
        read(item, "meta", a.meta);
        m.artifacts.push_back(std::move(a));
      }
    }
    if (const Json* checks = member(json, "ref_checks")) {
      for (const Json& item : checks->get_ref<const Json::array_t&>()) {
        auto check = refcheck::entry_check_from_json(item);
        if (!check) return std::unexpected(check.error());
        m.ref_checks.push_back(std::move(*check));
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string("provider: message: ") + e.what());
  }
  return m;
}

// Text that is not valid JSON, such as a truncated object, fails here with a "provider: message"
// wrap. Valid JSON that is not an object fails in message_from_json instead.
runtime::Result<Message> parse_message(std::string_view line) {
  auto json = runtime::parse_json(line);
  if (!json) return std::unexpected(json.error().wrap("provider: message"));
  return message_from_json(*json);
}

// The schema text is parsed into ordered JSON, so its keys keep their written order and it is
// embedded as an object rather than a string. An empty schema stays null. A parse error is wrapped
// with the quoted tool name.
runtime::Result<OrderedJson> tool_def_to_json(const ToolDef& def) {
  OrderedJson parameters = nullptr;
  if (!def.function.parameters.empty()) {
    auto parsed = runtime::parse_ordered_json(def.function.parameters);
    if (!parsed) {
      return std::unexpected(parsed.error().wrap("provider: tool " + runtime::quote(def.function.name) + " parameters"));
    }
    parameters = std::move(*parsed);
  }
  OrderedJson function = OrderedJson::object();
  function["name"] = def.function.name;
  function["description"] = def.function.description;
  function["parameters"] = std::move(parameters);
  OrderedJson j = OrderedJson::object();
  j["type"] = def.type;
  j["function"] = std::move(function);
  return j;
}

}  // namespace quillary::provider
