#pragma once
// What the model sees of the skills: the catalogue in the system text, and the instructions a
// "/skill:" message expands to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skill/skill.h"

namespace quillary::skill {

// "<available_skills>" with one "- name: when to use (or description) | tools: …" line per skill
// the model may invoke; "" when there is none.
std::string Section(const std::vector<Skill>& skills);

struct InvocationParts {
  std::string name;
  std::string rest;
};

// A message starting with "/skill:<name>", the name running to the first space; none otherwise.
std::optional<InvocationParts> splitInvocation(std::string_view message);

// The skill block that replaces the message, followed by the rest when there is one.
std::string expandSkill(const Skill& skill, std::string_view rest);

}  // namespace quillary::skill
