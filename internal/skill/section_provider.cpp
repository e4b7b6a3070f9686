/*
 * Captures the loader by move, so the returned provider keeps it alive and lists the skills afresh
 * each time it is called.
 */
#include "skill/section_provider.h"

#include "skill/catalogue.h"

namespace quillary::skill {

prompt::SectionProvider SkillsSection(std::shared_ptr<const Loader> loader) {
  return [loader = std::move(loader)]() -> prompt::Section {
    if (!loader) return {};
    auto skills = loader->List();
    if (!skills || skills->empty()) return {};
    return {.key = "skills", .label = "技能", .content = Section(*skills)};
  };
}

}  // namespace quillary::skill
