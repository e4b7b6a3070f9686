/*
 * Turns FieldCheck and EntryCheck into ordered JSON and reads them back. The writers leave out
 * empty values and an empty field list. The readers treat a missing or null key as empty, so a
 * check read back equals the one written. A reader fails with a "refcheck:" message when its input
 * is not an object, when a key holds a non-string, or when "fields" is not a list.
 */
#include "refcheck/entry_check_json.h"

namespace quillary::refcheck {
namespace {

// A missing or null key gives an empty string; any other non-string fails, and the message names
// the key.
runtime::Result<std::string> text(const runtime::Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::string();
  if (!it->is_string()) return runtime::fail(std::string("refcheck: ") + key + " is not a string");
  return it->get<std::string>();
}

}  // namespace

runtime::OrderedJson field_check_to_json(const FieldCheck& c) {
  runtime::OrderedJson j = runtime::OrderedJson::object();
  j["field"] = c.field;
  j["status"] = c.status;
  // Missing and unverified checks often have no values, so their JSON holds only "field" and
  // "status"; the reader fills the absent keys back in as empty.
  if (!c.out.empty()) j["out_value"] = c.out;
  if (!c.lib.empty()) j["lib_value"] = c.lib;
  return j;
}

runtime::OrderedJson entry_check_to_json(const EntryCheck& c) {
  runtime::OrderedJson j = runtime::OrderedJson::object();
  j["excerpt"] = c.excerpt;
  j["status"] = c.status;
  if (!c.fields.empty()) {
    auto& fields = j["fields"] = runtime::OrderedJson::array();
    for (const auto& f : c.fields) fields.push_back(field_check_to_json(f));
  }
  return j;
}

runtime::Result<FieldCheck> field_check_from_json(const runtime::Json& json) {
  if (!json.is_object()) return runtime::fail("refcheck: field check is not a JSON object");
  FieldCheck c;
  auto field = text(json, "field");
  auto status = text(json, "status");
  auto out = text(json, "out_value");
  auto lib = text(json, "lib_value");
  // All four keys are read first; the error returned is the first one in the order field, status,
  // out_value, lib_value.
  for (auto* r : {&field, &status, &out, &lib}) {
    if (!*r) return std::unexpected(r->error());
  }
  c.field = *field;
  c.status = *status;
  c.out = *out;
  c.lib = *lib;
  return c;
}

runtime::Result<EntryCheck> entry_check_from_json(const runtime::Json& json) {
  if (!json.is_object()) return runtime::fail("refcheck: entry check is not a JSON object");
  EntryCheck c;
  auto excerpt = text(json, "excerpt");
  if (!excerpt) return std::unexpected(excerpt.error());
  auto status = text(json, "status");
  if (!status) return std::unexpected(status.error());
  c.excerpt = *excerpt;
  c.status = *status;
  // An absent or null "fields" means no field checks; one bad element fails the whole entry.
  if (auto it = json.find("fields"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) return runtime::fail("refcheck: fields is not a list");
    for (const auto& f : *it) {
      auto field = field_check_from_json(f);
      if (!field) return std::unexpected(field.error());
      c.fields.push_back(std::move(*field));
    }
  }
  return c;
}

}  // namespace quillary::refcheck
