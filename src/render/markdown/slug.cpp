/*
 * Turns text into anchor ids and keeps them unique: heading_slug and anchor_slug each build a
 * candidate in their own way, and make_unique_anchor checks the candidate against an
 * AnchorRegistry that the caller keeps. The registry records every id handed out and, for each
 * base, the next suffix to try, so repeats of a base take -1, -2 and so on without retrying from
 * 1.
 */
#include "render/markdown/slug.h"

#include "render/markdown/escape.h"
#include "shared/core/utf8.h"
#include "shared/unicode_case.h"

namespace ondrel::render::markdown {

namespace {

bool in_range(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

// The ranges and code points kept besides letters and digits; '_' is among them, so underscores
// survive.
bool kept_mark_or_connector(char32_t cp) {
  return in_range(cp, 0x0300, 0x036F) || in_range(cp, 0x0483, 0x0489) || in_range(cp, 0x0900, 0x0903) ||
         in_range(cp, 0x093A, 0x094F) || in_range(cp, 0x0951, 0x0957) || in_range(cp, 0x0962, 0x0963) ||
         in_range(cp, 0x1AB0, 0x1AFF) || in_range(cp, 0x1DC0, 0x1DFF) || in_range(cp, 0x20D0, 0x20FF) ||
         in_range(cp, 0xFE20, 0xFE2F) || cp == '_' || cp == 0x203F || cp == 0x2040 || cp == 0x2054 ||
         cp == 0xFE33 || cp == 0xFE34 || in_range(cp, 0xFE4D, 0xFE4F) || cp == 0xFF3F;
}

}  // namespace

// Lower-casing runs over the whole text first; each kept code point is then copied as its UTF-8
// bytes. For example, "A-b  c!" becomes "a-b--c": the two spaces give two dashes and "!" is
// dropped.
std::string heading_slug(std::string_view text) {
  std::string lowered = unicode_lower(text);
  std::string out;
  out.reserve(lowered.size());
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    std::size_t start = pos;
    char32_t cp = utf8::next(lowered, pos);
    if (cp == ' ' || cp == '-') out.push_back('-');
    else if (is_alphanumeric(cp) || kept_mark_or_connector(cp)) out.append(lowered, start, pos - start);
  }
  return out;
}

// Only ASCII letters are lower-cased; every other non-ASCII code point counts as a separator. For
// example, "Fig. 2" becomes "fig-2", since ". " is one run.
std::string anchor_slug(std::string_view id) {
  std::string out;
  bool last_dash = false;
  std::size_t pos = 0;
  while (pos < id.size()) {
    char32_t cp = utf8::next(id, pos);
    if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_') {
      out.push_back(static_cast<char>(cp));
      last_dash = false;
    } else if (!last_dash) {
      out.push_back('-');
      last_dash = true;
    }
  }
  std::size_t begin = out.find_first_not_of('-');
  // Reached for an empty id or one made only of separators.
  if (begin == std::string::npos) return "anchor";
  std::size_t end = out.find_last_not_of('-');
  return out.substr(begin, end - begin + 1);
}

// Starting from an empty registry, "a", "a", "a" give "a", "a-1", "a-2"; a later candidate "a-1"
// is already used, so it starts from its own suffix and becomes "a-1-1".
std::string make_unique_anchor(AnchorRegistry& registry, const std::string& candidate) {
  if (!registry.used.contains(candidate)) {
    registry.used.insert(candidate);
    registry.next_suffix.try_emplace(candidate, 1);
    return candidate;
  }
  auto found = registry.next_suffix.find(candidate);
  // Falls back to 1 when a used id has no suffix entry.
  std::uint64_t n = found == registry.next_suffix.end() ? 1 : found->second;
  std::string slug;
  do {
    slug = candidate + "-" + std::to_string(n);
    ++n;
  } while (registry.used.contains(slug));
  registry.used.insert(slug);
  // Stores the number after the one just taken, so the next clash on this base starts from there.
  registry.next_suffix[candidate] = n;
  // The suffixed id becomes a base of its own, whose own clashes start at 1.
  registry.next_suffix.try_emplace(slug, 1);
  return slug;
}

}  // namespace ondrel::render::markdown
