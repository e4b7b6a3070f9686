#pragma once
// The system message of a chat request is built from named sections, each given by a provider:
// the system prompt file, the skill catalogue. A provider with nothing to say gives empty content.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillary::prompt {

struct Section {
  std::string key;
  // Shown to the user in the context statistics.
  std::string label;
  std::string content;
};

using SectionProvider = std::function<Section()>;

// Reads `path` on every call: key "system", label "系统提示词", the trimmed text. A file that
// cannot be read gives the carried "system_prompt.md". Never fails, keeps no state.
SectionProvider PromptFileSection(std::filesystem::path path);

// The non-empty contents in order, joined by a blank line.
std::string joinSections(const std::vector<Section>& sections);

}  // namespace quillary::prompt
