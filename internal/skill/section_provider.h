#pragma once
// The skill catalogue as a section of the system text.

#include <memory>

#include "prompt/section.h"
#include "skill/loader.h"

namespace quillary::skill {

// Lists the skills on every call: key "skills", label "技能" and the catalogue text. Without a
// store, when listing fails or finds no skill, the section is empty throughout. Never fails and
// keeps no state of its own.
prompt::SectionProvider SkillsSection(std::shared_ptr<const Loader> loader);

}  // namespace quillary::skill
