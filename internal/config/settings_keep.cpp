// What Save writes: the record's values merged over the file's, key by key, so that values the
// environment, the command line or the defaults supplied never reach the file.

#include <exception>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/settings_toml.h"

namespace quillary::config {
namespace {

bool sameNode(const toml::node* a, const toml::node* b) {
  if (!a || !b) return a == b;
  if (a->type() != b->type()) return false;
  switch (a->type()) {
    case toml::node_type::table: return *a->as_table() == *b->as_table();
    case toml::node_type::array: return *a->as_array() == *b->as_array();
    case toml::node_type::string: return *a->as_string() == *b->as_string();
    case toml::node_type::integer: return *a->as_integer() == *b->as_integer();
    case toml::node_type::floating_point: return *a->as_floating_point() == *b->as_floating_point();
    case toml::node_type::boolean: return *a->as_boolean() == *b->as_boolean();
    case toml::node_type::date: return *a->as_date() == *b->as_date();
    case toml::node_type::time: return *a->as_time() == *b->as_time();
    case toml::node_type::date_time: return *a->as_date_time() == *b->as_date_time();
    default: return false;
  }
}

// `out` starts as the record; each key it still holds as Load derived it goes back to the file's
// value, or away when the file had none. Tables are followed key by key; a list counts whole.
// The tables are this program's own encoding, a few levels deep.
void keepFileValues(toml::table& out, const toml::table& derived, const toml::table* file) {
  std::set<std::string> keys;
  for (const auto& [k, v] : out) keys.emplace(k.str());
  for (const auto& [k, v] : derived) keys.emplace(k.str());
  if (file) {
    for (const auto& [k, v] : *file) keys.emplace(k.str());
  }
  for (const auto& key : keys) {
    toml::node* mine = out.get(key);
    const toml::node* was = derived.get(key);
    const toml::node* held = file ? file->get(key) : nullptr;
    if (mine && mine->is_table() && was && was->is_table()) {
      keepFileValues(*mine->as_table(), *was->as_table(), held ? held->as_table() : nullptr);
      if (mine->as_table()->empty() && !held) out.erase(key);
      continue;
    }
    if (!sameNode(mine, was)) continue;
    if (!held) {
      out.erase(key);
      continue;
    }
    held->visit([&](const auto& value) { out.insert_or_assign(key, value); });
  }
}

}  // namespace

Result<std::string> encode_for_file(const Config& live, const Config::LoadedFrom& loaded) {
  try {
    toml::table out = toml::parse(encode_settings(live));
    toml::table file = toml::parse(encode_settings(loaded.file));
    keepFileValues(out, toml::parse(encode_settings(loaded.derived)), &file);
    std::ostringstream text;
    text << out;
    // Read back into a record so the file keeps this program's layout.
    auto merged = decode_settings(text.str());
    if (!merged) return runtime::fail(merged.error());
    // A channel made from the environment is never written, whatever became of its key.
    if (loaded.derived.EnvEscaped()) merged->llm.channels = loaded.file.llm.channels;
    return encode_settings(*merged);
  } catch (const std::exception& e) {
    return runtime::fail(fmt::format("config: merge settings: {}", e.what()));
  }
}

}  // namespace quillary::config
