#pragma once
// Reading and writing the SKILL.md format: splitting front matter from body, reading the known
// keys, rendering a document the program owns, and editing one key in place.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "skill/skill.h"

namespace quillary::skill {

struct SplitDocument {
  bool has_frontmatter = false;
  std::string frontmatter;
  std::string body;
};

// Drops a byte order mark, reads "\r\n" and lone "\r" as "\n", and splits at the delimiter lines,
// which must be exactly "---". An opened but unclosed front matter is invalid.
runtime::Result<SplitDocument> splitDocument(std::string_view bytes);

// Fills the recognised keys of `skill` from the front matter text; other keys are ignored.
void parseFrontmatter(std::string_view frontmatter, Skill& skill);

// The key of a top-level front matter line, or none for blank, indented, comment and list lines
// and lines without a colon.
std::optional<std::string> topLevelKey(std::string_view line);

// The front matter without the keys the program writes (and the lines that belong to them),
// trimmed.
std::string frontmatterWithoutControlled(std::string_view frontmatter);

// The whole SKILL.md for `values`, keeping the other keys of `previous` when given.
runtime::Result<std::string> renderDocument(const std::optional<std::string_view>& previous, const Draft& values);

// Sets `key` to "true"/"false" in the front matter and leaves every other byte alone: the byte
// order mark, the line ends, the other keys and the body.
runtime::Result<std::string> setFrontmatterBool(std::string_view document, std::string_view key, bool value);

}  // namespace quillary::skill
