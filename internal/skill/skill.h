#pragma once
// A skill: a folder below the skills root holding a SKILL.md of instructions for the model, with a
// short header of `key: value` lines (the front matter) and a free body.

#include <optional>
#include <string>

#include "runtime/error.h"

namespace quillary::skill {

inline constexpr std::string_view kSkillFileName = "SKILL.md";
// Skills the program wrote itself carry this source; only they can be changed here.
inline constexpr std::string_view kSourceLocal = "local";
inline constexpr std::string_view kSourceMarketplace = "marketplace";

// One parsed SKILL.md; a plain value.
struct Skill {
  // The front matter's "name" when non-empty, else the base name of the folder.
  std::string name;
  std::string description;
  std::string when_to_use;
  // Free text shown to the model.
  std::string tools;
  std::string capability;
  // The text after the front matter, trimmed.
  std::string body;
  // The folder holding the file, as the walk of the root reached it.
  std::string dir;
  // "marketplace" when the front matter names none.
  std::string source;
  bool source_marked = false;
  // Keeps the skill out of the model's catalogue; the user can still invoke it.
  bool disable_model_invocation = false;

  bool operator==(const Skill&) const = default;
};

// A SKILL.md that a scan skipped, and why.
struct Diagnostic {
  std::string path;
  runtime::Error err;
};

// What a caller passes to Create and Update.
struct Draft {
  std::string name;
  std::string description;
  std::string when_to_use;
  std::string tools;
  std::string capability;
  std::string body;
  // Absent: false on Create, the current value on Update.
  std::optional<bool> disable_model_invocation;
};

// A skill with its revision and whether the program may change it.
struct SkillDetail {
  Skill skill;
  // Lower-case hexadecimal SHA-256 of the whole SKILL.md.
  std::string revision;
  bool editable = false;
  bool deletable = false;
  // "writes_disabled", "source_unmarked", "source_managed", "invalid_name", "unsafe_path" or "".
  std::string read_only_reason;
};

}  // namespace quillary::skill
