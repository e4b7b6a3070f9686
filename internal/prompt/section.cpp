/*
 * Turns a prompt file into the "system" section, read afresh each time the provider runs, and
 * joins sections into one system message.
 */
#include "prompt/section.h"

#include "prompt/load.h"
#include "runtime/file.h"

namespace quillary::prompt {

SectionProvider PromptFileSection(std::filesystem::path path) {
  return [path = std::move(path)] {
    Section section{.key = "system", .label = "系统提示词", .content = {}};
    // A read that yields no value falls back to the bundled prompt, so the provider never fails.
    if (auto text = runtime::read_file(path, kMaxPromptBytes)) {
      section.content = std::string(TrimSpace(*text));
    } else {
      section.content = Load("system_prompt.md");
    }
    return section;
  };
}

std::string joinSections(const std::vector<Section>& sections) {
  std::string out;
  for (const Section& section : sections) {
    if (section.content.empty()) continue;
    // Empty sections are skipped above, so contents "a", "", "b" give "a\n\nb", with no leading or
    // doubled separator.
    if (!out.empty()) out += "\n\n";
    out += section.content;
  }
  return out;
}

}  // namespace quillary::prompt
