#pragma once
// The prompt files compiled into the program, named by their path below `config`
// ("system_prompt.md", "prompts/compact_user.md"). The list is generated from prompts/config.

#include <optional>
#include <span>
#include <string_view>

namespace quillary::prompt {

struct EmbeddedFile {
  std::string_view name;
  std::string_view content;
};

// Every carried file, sorted by name.
std::span<const EmbeddedFile> EmbeddedFiles();

// The carried file of that name, untrimmed.
std::optional<std::string_view> Embedded(std::string_view name);

}  // namespace quillary::prompt
