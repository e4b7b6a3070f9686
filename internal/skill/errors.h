#pragma once
// The skill store's error values. Each failure carries one of these kinds through any number of
// wraps, so the HTTP routes can map it to a status without reading texts.

#include <string_view>

#include "runtime/error.h"

namespace quillary::skill {

enum class Err {
  WritesDisabled,    // "skill: writes disabled"
  NotFound,          // "skill: not found"
  SourceReadOnly,    // "skill: source read only"
  Invalid,           // "skill: invalid"
  AlreadyExists,     // "skill: already exists"
  RevisionRequired,  // "skill: revision required"
  RevisionConflict,  // "skill: revision conflict"
  FileTooLarge,      // "skill: file too large"
};

// The bare error of that kind.
runtime::Error error(Err kind);
// "<kind text>: <detail>", still recognisable as `kind`.
runtime::Error error(Err kind, std::string_view detail);
bool is(const runtime::Error& e, Err kind);
// The code that `runtime::Error::is` matches for `kind`, e.g. "skill_not_found".
std::string_view code_of(Err kind);

}  // namespace quillary::skill
