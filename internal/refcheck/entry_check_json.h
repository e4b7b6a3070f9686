/*
 * Declares the JSON writers, which keep key order, and the readers, which return a Result with an
 * error message, for FieldCheck and EntryCheck.
 */
#pragma once
// JSON form of the reference-check results.

#include "refcheck/entry_check.h"
#include "runtime/json.h"

namespace quillary::refcheck {

runtime::OrderedJson field_check_to_json(const FieldCheck& check);
runtime::OrderedJson entry_check_to_json(const EntryCheck& check);
runtime::Result<FieldCheck> field_check_from_json(const runtime::Json& json);
runtime::Result<EntryCheck> entry_check_from_json(const runtime::Json& json);

}  // namespace quillary::refcheck
