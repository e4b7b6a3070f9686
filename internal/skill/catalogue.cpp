/*
 * Renders the skill catalogue for the system text and turns a "/skill:" message into the skill's
 * instruction block. splitInvocation separates the name from the trailing text, and expandSkill
 * wraps the body with the quoted name and location, then appends that text.
 */
#include "skill/catalogue.h"

#include <fmt/format.h>

#include "prompt/load.h"
#include "runtime/format.h"

namespace quillary::skill {

namespace {
constexpr std::string_view kInvocationPrefix = "/skill:";
}

std::string Section(const std::vector<Skill>& skills) {
  std::string out;
  for (const Skill& skill : skills) {
    if (skill.disable_model_invocation) continue;
    // The opening tag is added only with the first listed skill, so when every skill is hidden the
    // result stays empty and no closing tag follows.
    if (out.empty()) out = "<available_skills>";
    out += fmt::format("\n- {}: {}", skill.name, skill.when_to_use.empty() ? skill.description : skill.when_to_use);
    if (!skill.tools.empty()) out += fmt::format(" | tools: {}", skill.tools);
  }
  if (!out.empty()) out += "\n</available_skills>";
  return out;
}

std::optional<InvocationParts> splitInvocation(std::string_view message) {
  if (!message.starts_with(kInvocationPrefix)) return std::nullopt;
  std::string_view after = message.substr(kInvocationPrefix.size());
  // Only a space ends the name; a tab or a line break belongs to it (and then matches no skill).
  size_t space = after.find(' ');
  InvocationParts parts;
  parts.name = std::string(after.substr(0, space));
  // A bare "/skill:", or one followed directly by a space, names nothing and is not an invocation.
  if (parts.name.empty()) return std::nullopt;
  if (space != std::string_view::npos) parts.rest = std::string(prompt::TrimSpace(after.substr(space + 1)));
  return parts;
}

std::string expandSkill(const Skill& skill, std::string_view rest) {
  std::string text = fmt::format("<skill name={} location={}>\nReferences are relative to the skill directory.\n\n{}\n</skill>",
                                 runtime::quote(skill.name), runtime::quote(skill.name + "/SKILL.md"), skill.body);
  if (!rest.empty()) text.append("\n\n").append(rest);
  return text;
}

}  // namespace quillary::skill
