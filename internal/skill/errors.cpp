/*
 * Maps each Err kind to a stable code and a message prefix. error builds a coded runtime error
 * from them, the overload with a detail appends ": detail" while keeping the code, and is matches
 * on the code alone, so the kind stays recognisable through later wraps.
 */
#include "skill/errors.h"

#include <string>

namespace quillary::skill {
namespace {

struct Kind {
  std::string_view code;
  std::string_view text;
};

// The return after the switch covers values outside the listed kinds.
Kind kind_of(Err kind) {
  switch (kind) {
    case Err::WritesDisabled: return {"skill_writes_disabled", "skill: writes disabled"};
    case Err::NotFound: return {"skill_not_found", "skill: not found"};
    case Err::SourceReadOnly: return {"skill_source_read_only", "skill: source read only"};
    case Err::Invalid: return {"skill_invalid", "skill: invalid"};
    case Err::AlreadyExists: return {"skill_exists", "skill: already exists"};
    case Err::RevisionRequired: return {"skill_revision_required", "skill: revision required"};
    case Err::RevisionConflict: return {"skill_revision_conflict", "skill: revision conflict"};
    case Err::FileTooLarge: return {"skill_file_too_large", "skill: file too large"};
  }
  return {"skill_internal_error", "skill: internal error"};
}

}  // namespace

runtime::Error error(Err kind) {
  Kind k = kind_of(kind);
  return runtime::Error::coded(std::string(k.code), std::string(k.text));
}

// For example, (NotFound, "nosuch") gives "skill: not found: nosuch" with the code
// skill_not_found.
runtime::Error error(Err kind, std::string_view detail) {
  runtime::Error bare = error(kind);
  std::string text = bare.message();
  text += ": ";
  text += detail;
  return bare.rewrap(std::move(text));
}

bool is(const runtime::Error& e, Err kind) { return e.is(kind_of(kind).code); }

std::string_view code_of(Err kind) { return kind_of(kind).code; }

}  // namespace quillary::skill
