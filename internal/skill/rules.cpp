/*
 * Holds the checks a write must pass: the syntax of names, the header fields of a draft, and
 * revisions used for optimistic concurrency. A revision is the SHA-256 hex of a file's bytes.
 * checkRevision compares a value sent by the caller with the digest of the current bytes, so an
 * edit based on stale content is refused.
 */
#include "skill/rules.h"

#include "runtime/digest.h"

#include <fmt/format.h>

#include "prompt/load.h"
#include "runtime/format.h"
#include "skill/errors.h"

namespace quillary::skill {
namespace {

// group_open is true after a letter or digit, and a hyphen is allowed only then, closing the
// group. So "a-b" passes, while "-a", "a--b" and "a-" fail, the last through the final return; an
// empty name also fails.
bool is_kebab_case(std::string_view name) {
  bool group_open = false;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      group_open = true;
    } else if (c == '-' && group_open) {
      group_open = false;
    } else {
      return false;
    }
  }
  return group_open;
}

// The explicit length of 3 keeps NUL in the set; a plain literal would end at it.
bool is_single_line(std::string_view value) { return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos; }

}  // namespace

runtime::Result<void> validateName(std::string_view name) {
  if (name.empty() || name.size() > 64) return runtime::fail(error(Err::Invalid, "name must be 1-64 bytes"));
  if (!is_kebab_case(name)) return runtime::fail(error(Err::Invalid, "name must be kebab-case"));
  if (name == "rescan") return runtime::fail(error(Err::Invalid, fmt::format("reserved name {}", runtime::quote(name))));
  return {};
}

runtime::Result<void> validateDraft(const Draft& draft, bool require_description) {
  if (auto ok = validateName(draft.name); !ok) return ok;
  // Only the description is trimmed before its checks; the other header fields are checked as
  // given.
  std::string_view description = prompt::TrimSpace(draft.description);
  if (require_description && description.empty()) return runtime::fail(error(Err::Invalid, "description required"));
  const std::pair<std::string_view, std::string_view> header_values[] = {
      {"description", description},
      {"when_to_use", draft.when_to_use},
      {"tools", draft.tools},
      {"capability", draft.capability},
  };
  for (const auto& [key, value] : header_values) {
    if (!is_single_line(value)) return runtime::fail(error(Err::Invalid, fmt::format("{} must be a single line", key)));
  }
  if (draft.body.find('\0') != std::string::npos) return runtime::fail(error(Err::Invalid, "body contains NUL"));
  return {};
}

std::string revision(std::string_view bytes) { return runtime::sha256_hex(bytes); }

runtime::Result<void> checkRevision(std::string_view given, std::string_view file_bytes) {
  std::string_view wanted = prompt::TrimSpace(given);
  if (wanted.empty()) return runtime::fail(error(Err::RevisionRequired));
  // For example, W/"abc" loses the W/ and then the quotes, leaving abc. Every leading and trailing
  // quote is stripped, not just one pair.
  if (wanted.starts_with("W/")) wanted.remove_prefix(2);
  while (!wanted.empty() && wanted.front() == '"') wanted.remove_prefix(1);
  while (!wanted.empty() && wanted.back() == '"') wanted.remove_suffix(1);
  if (wanted != revision(file_bytes)) return runtime::fail(error(Err::RevisionConflict));
  return {};
}

}  // namespace quillary::skill
