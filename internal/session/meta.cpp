/*
 * Converts a session record to and from its stored JSON text. marshal_meta builds an
 * insertion-ordered object key by key, writes times through format_time and leaves out optional
 * members that are empty or zero. parse_meta requires a JSON object and fills a default
 * SessionMeta through read and read_time, which leave a member as it is when its key is absent or
 * null. The zero instant maps to an empty optional in both directions, so a record without times
 * survives a round trip.
 */
#include "session/meta.h"

#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::session {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// How a record without a time writes it: the zero instant of the stored format.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

// An empty optional is written as kZeroTime; any set time is formatted as RFC 3339 in UTC.
std::string format_time(const std::optional<TimePoint>& t) {
  if (!t) return std::string(kZeroTime);
  return runtime::format_rfc3339(*t, /*utc=*/true);
}

// Times outside what the clock type holds are refused rather than wrapped around.
runtime::Result<std::optional<TimePoint>> parse_time(const Json& value, const char* key) {
  // The error names the key so the caller can tell which member was bad.
  if (!value.is_string()) return runtime::fail(std::string("meta: ") + key + " is not a string");
  const auto& text = value.get_ref<const std::string&>();
  // Any text that starts with the zero instant reads as absent, whatever fraction or zone follows.
  // This is how the kZeroTime written by format_time comes back as an empty optional.
  if (text.starts_with("0001-01-01T00:00:00")) return std::optional<TimePoint>{};
  int year = 0;
  // The first four characters are taken as the year, digit by digit. For example,
  // "9999-01-01T00:00:00Z" gives 9999, which is above 2261, so it fails without reaching the
  // parser.
  for (size_t i = 0; i < 4 && i < text.size(); ++i) year = year * 10 + (text[i] - '0');
  auto when = year < 1678 || year > 2261 ? std::nullopt : runtime::parse_rfc3339(text);
  if (!when) {
    return runtime::fail(std::string("meta: bad time in ") + key + ": " + runtime::quote(text));
  }
  return std::optional<TimePoint>(*when);
}

// Leaves `out` at its default when the key is missing or null; this is why missing keys read as
// empty. A JSON value of the wrong type is turned from an exception into an error that names the
// key.
template <class T>
runtime::Result<void> read(const Json& json, const char* key, T& out) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return {};
  try {
    out = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    return runtime::fail(std::string("meta: ") + key + " has the wrong type");
  }
  return {};
}

// Same absent-or-null rule as read, but the value goes through parse_time. An explicit zero time
// also sets `out` to an empty optional.
runtime::Result<void> read_time(const Json& json, const char* key, std::optional<TimePoint>& out) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return {};
  auto t = parse_time(*it, key);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}

}  // namespace

std::string marshal_meta(const SessionMeta& m) {
  // OrderedJson keeps insertion order, so the assignments below fix the stored key order that the
  // tests compare byte for byte.
  OrderedJson j = OrderedJson::object();
  j["id"] = m.id;
  j["title"] = m.title;
  // id, title, pinned and both times are always written, even when empty or false.
  j["pinned"] = m.pinned;
  j["created_at"] = format_time(m.created_at);
  j["updated_at"] = format_time(m.updated_at);
  if (m.archived_at) j["archived_at"] = format_time(m.archived_at);
  // A version of 0 is left out; parsing a record without it leaves the default 0, so the round
  // trip still holds.
  if (m.version != 0) j["version"] = m.version;
  if (!m.active_leaf_id.empty()) j["active_leaf_id"] = m.active_leaf_id;
  if (!m.lanes.empty()) {
    // m.lanes is a std::map, so lanes come out sorted by name. A lane whose leaf and anchor are
    // both empty is written as {}.
    auto& lanes = j["lanes"] = OrderedJson::object();
    for (const auto& [name, lane] : m.lanes) {
      OrderedJson item = OrderedJson::object();
      if (!lane.leaf.empty()) item["leaf"] = lane.leaf;
      if (!lane.anchor.empty()) item["anchor"] = lane.anchor;
      lanes[name] = std::move(item);
    }
  }
  if (!m.model.empty()) j["model"] = m.model;
  if (!m.channel.empty()) j["channel"] = m.channel;
  if (!m.effort.empty()) j["effort"] = m.effort;
  return runtime::to_api_json(j);
}

runtime::Result<SessionMeta> parse_meta(std::string_view text) {
  auto parsed = runtime::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error().wrap("meta"));
  const Json& j = *parsed;
  if (!j.is_object()) return runtime::fail("meta: not a JSON object");
  SessionMeta m;
  // Every read in the list runs before the loop. The loop then returns the first failure in list
  // order, so a later bad member is only reported when the earlier ones are fine.
  for (auto r : {read(j, "id", m.id), read(j, "title", m.title), read(j, "pinned", m.pinned),
                 read_time(j, "created_at", m.created_at), read_time(j, "updated_at", m.updated_at),
                 read_time(j, "archived_at", m.archived_at), read(j, "version", m.version),
                 read(j, "active_leaf_id", m.active_leaf_id), read(j, "model", m.model),
                 read(j, "channel", m.channel), read(j, "effort", m.effort)}) {
    if (!r) return std::unexpected(r.error());
  }
  if (auto it = j.find("lanes"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return runtime::fail("meta: lanes is not an object");
    for (const auto& [name, value] : it->items()) {
      // A null lane is kept as an empty LaneInfo instead of being refused.
      if (value.is_null()) {
        m.lanes[name] = {};
        continue;
      }
      if (!value.is_object()) return runtime::fail("meta: lane " + runtime::quote(name) + " is not an object");
      LaneInfo lane;
      if (auto r = read(value, "leaf", lane.leaf); !r) return std::unexpected(r.error());
      if (auto r = read(value, "anchor", lane.anchor); !r) return std::unexpected(r.error());
      m.lanes[name] = std::move(lane);
    }
  }
  return m;
}

}  // namespace quillary::session
