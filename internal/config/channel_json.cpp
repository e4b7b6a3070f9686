/*
 * Converts channel and model-entry configs to and from JSON. MemberReader reads typed members into
 * defaulted structs and keeps only the first error. Once that error is set, every further member
 * looks absent, so later reads do nothing. The writers emit a fixed key order and leave out
 * optional model fields that are unset or empty.
 */
#include "config/channel_json.h"

#include <fmt/format.h>

namespace quillary::config {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// Reads members of one JSON object, keeping the first type error.
class MemberReader {
 public:
  MemberReader(const Json& object, std::string_view where) : object_(object), where_(where) {}

  // An absent or null member leaves `out` untouched. A wrong type records "config: <where>.<key>:
  // expected <type>" and also leaves `out` untouched, because arrays and maps are built in a local
  // first.
  template <class T>
  void read(std::string_view key, T& out) {
    const Json* v = member(key);
    if (!v) return;
    if constexpr (std::is_same_v<T, std::string>) {
      if (!v->is_string()) return mismatch(key, "string");
      out = v->get<std::string>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      if (!v->is_number_integer()) return mismatch(key, "integer");
      out = v->get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!v->is_boolean()) return mismatch(key, "boolean");
      out = v->get<bool>();
    } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
      if (!v->is_boolean()) return mismatch(key, "boolean");
      out = v->get<bool>();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      if (!v->is_array()) return mismatch(key, "array of strings");
      std::vector<std::string> items;
      for (const Json& item : *v) {
        if (!item.is_string()) return mismatch(key, "array of strings");
        items.push_back(item.get<std::string>());
      }
      out = std::move(items);
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
      if (!v->is_object()) return mismatch(key, "object of strings");
      std::map<std::string, std::string> items;
      for (const auto& [k, item] : v->items()) {
        if (!item.is_string()) return mismatch(key, "object of strings");
        items.emplace(k, item.template get<std::string>());
      }
      out = std::move(items);
    } else {
      // The condition depends on T, so it fails only when an unsupported type is instantiated.
      static_assert(sizeof(T) == 0, "unsupported member type");
    }
  }

  // The member when present and not null.
  const Json* member(std::string_view key) const {
    // After the first error, every member reads as absent, so nothing further is read or reported.
    if (error_) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Only the first error is kept.
  void fail_with(Error e) {
    if (!error_) error_ = std::move(e);
  }
  std::optional<Error>& error() { return error_; }

 private:
  void mismatch(std::string_view key, std::string_view want) {
    fail_with(Error(fmt::format("config: {}.{}: expected {}", where_, key, want)));
  }

  const Json& object_;
  std::string where_;
  std::optional<Error> error_;
};

}  // namespace

// id and context_window are always written. vision is written only when true and effort only when
// set, and empty lists or maps are left out.
OrderedJson ModelEntryToJSON(const ChannelModelConfig& e) {
  OrderedJson j = OrderedJson::object();
  j["id"] = e.id;
  j["context_window"] = e.context_window;
  if (e.vision) j["vision"] = true;
  if (e.effort) j["effort"] = *e.effort;
  if (!e.efforts.empty()) j["efforts"] = e.efforts;
  if (!e.discovered_efforts.empty()) j["discovered_efforts"] = e.discovered_efforts;
  if (!e.effort_map.empty()) j["effort_map"] = e.effort_map;
  return j;
}

OrderedJson ChannelToJSON(const ChannelConfig& c) {
  OrderedJson j = OrderedJson::object();
  j["name"] = c.name;
  j["base_url"] = c.base_url;
  j["api_key"] = c.api_key;
  OrderedJson models = OrderedJson::array();
  for (const auto& m : c.models) models.push_back(ModelEntryToJSON(m));
  j["models"] = std::move(models);
  return j;
}

// Reads every member in turn and then returns the first error, if any. For example, "vision":
// "yes" fails with "config: model entry.vision: expected boolean".
Result<ChannelModelConfig> ModelEntryFromJSON(const Json& value) {
  if (!value.is_object()) return runtime::fail("config: model entry: expected object");
  ChannelModelConfig e;
  MemberReader r(value, "model entry");
  r.read("id", e.id);
  r.read("context_window", e.context_window);
  r.read("vision", e.vision);
  r.read("effort", e.effort);
  r.read("efforts", e.efforts);
  r.read("discovered_efforts", e.discovered_efforts);
  r.read("effort_map", e.effort_map);
  if (r.error()) return runtime::fail(std::move(*r.error()));
  return e;
}

// Models are read after the scalar members, so an earlier type error skips them. The first bad
// entry stops the loop, and its error fails the whole channel.
Result<ChannelConfig> ChannelFromJSON(const Json& value) {
  if (!value.is_object()) return runtime::fail("config: channel: expected object");
  ChannelConfig c;
  MemberReader r(value, "channel");
  r.read("name", c.name);
  r.read("base_url", c.base_url);
  r.read("api_key", c.api_key);
  if (const Json* models = r.member("models")) {
    if (!models->is_array()) {
      r.fail_with(Error("config: channel.models: expected array"));
    } else {
      for (const Json& m : *models) {
        auto entry = ModelEntryFromJSON(m);
        if (!entry) {
          r.fail_with(entry.error());
          break;
        }
        c.models.push_back(std::move(*entry));
      }
    }
  }
  if (r.error()) return runtime::fail(std::move(*r.error()));
  return c;
}

}  // namespace quillary::config
