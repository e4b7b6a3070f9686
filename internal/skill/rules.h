#pragma once
// The checks every write applies: skill names, draft fields and revisions.

#include <string>
#include <string_view>

#include "runtime/error.h"
#include "skill/skill.h"

namespace quillary::skill {

// 1 to 64 bytes of lower-case letters and digits in groups joined by single hyphens, and not
// "rescan" (a route of its own).
runtime::Result<void> validateName(std::string_view name);

// The name rule, a description when required, single-line header values and a body without NUL.
runtime::Result<void> validateDraft(const Draft& draft, bool require_description);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string revision(std::string_view bytes);

// Accepts the bare digest, the digest in double quotes and the weak "W/" form; an empty one is
// RevisionRequired and any other RevisionConflict, both unwrapped.
runtime::Result<void> checkRevision(std::string_view given, std::string_view file_bytes);

}  // namespace quillary::skill
