/*
 * Collects the CSS rules that apply to one chapter. chapter_css_rules walks the chapter's elements
 * in document order and appends rules from each style element and each link whose rel names a
 * stylesheet. Linked sheets come from a StylesheetCache that reads and parses each part at most
 * once, absent parts included, and hands out pointers into its map. Every rule handed to a chapter
 * is charged against one per-book budget before it is copied, so a large sheet linked by many
 * chapters stops with ResourceLimit.
 */
#include "formats/epub/stylesheets.h"

#include "package/archive.h"
#include "package/part_reference.h"
#include "package/xml_query.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::epub {

namespace {

// Only ASCII A to Z are folded; every other byte, including UTF-8 bytes, must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// rel is a list of words separated by any Unicode white space.
bool links_stylesheet(std::string_view rel) {
  // here marks where the current code point starts; on white space or at the end, the word is
  // rel[word_start, here) and the next word starts after the white space.
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (true) {
    const std::size_t here = pos;
    if (pos == rel.size() || utf8::is_white_space(utf8::next(rel, pos))) {
      // Runs of white space produce empty words, which never match, so "alternate  STYLESHEET"
      // still succeeds on its last word.
      if (equals_ascii_ci(rel.substr(word_start, here - word_start), "stylesheet")) return true;
      if (here == rel.size()) return false;
      word_start = pos;
    }
  }
}

}  // namespace

// The count is added before the check and stays added after a failure; the limit is exceeded only
// when the total goes strictly above max_rules_.
Result<void> StylesheetCache::charge_rules(std::uint64_t count) {
  rules_handed_out_ += count;
  if (rules_handed_out_ > max_rules_) {
    return std::unexpected(resource_limit(Limit::max_expansion, "style sheets repeat too many rules across chapters"));
  }
  return {};
}

// Both outcomes of the first lookup are cached, so an absent sheet is read only once and later
// lookups charge no archive bytes; a read error is returned without being cached.
Result<const std::vector<html::CssRule>*> StylesheetCache::rules_of(const std::string& part) {
  auto found = sheets_.find(part);
  if (found == sheets_.end()) {
    auto bytes = package::read_optional_part(archive_, part);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::optional<std::vector<html::CssRule>> rules;
    if (*bytes) {
      rules.emplace();
      // The sheet bytes are repaired as UTF-8 before CSS parsing, so invalid bytes do not fail the
      // sheet.
      html::parse_css_rules(utf8::repair(as_chars(***bytes)), *rules);
    }
    found = sheets_.emplace(part, std::move(rules)).first;
  }
  // The pointer refers to a value inside a std::map node, which stays at the same address until
  // the cache is destroyed.
  return found->second ? &*found->second : nullptr;
}

Result<std::vector<html::CssRule>> chapter_css_rules(const package::XmlDocument& chapter, std::string_view chapter_part,
                                                     StylesheetCache& cache) {
  std::vector<html::CssRule> rules;
  // Pre-order over elements with an explicit stack; style and link contents are not walked.
  std::vector<const package::XmlElement*> stack;
  // Children are pushed last to first so the first child is popped first, keeping document order
  // without recursion.
  auto push_children = [&stack](const package::XmlElement& element) {
    for (auto it = element.children.end(); it != element.children.begin();) {
      --it;
      if (const auto* child = it->element()) stack.push_back(child);
    }
  };
  push_children(chapter.root());
  while (!stack.empty()) {
    const package::XmlElement& element = *stack.back();
    stack.pop_back();
    // A style element adds its rules in place, and only the rules it added are charged.
    if (element.name == "style") {
      const std::size_t before = rules.size();
      html::parse_css_rules(package::text_content(element), rules);
      if (auto charged = cache.charge_rules(rules.size() - before); !charged) return std::unexpected(charged.error());
    } else if (element.name == "link") {
      const auto rel = package::attr_any_ns(element, "rel");
      const auto href = package::attr_any_ns(element, "href");
      // A link without rel or href, or whose rel has no stylesheet word, is skipped.
      if (!rel || !href || !links_stylesheet(*rel)) continue;
      auto part = package::resolve_part_reference(chapter_part, *href);
      // An href that does not resolve to a part is skipped without an error.
      if (!part) continue;
      auto sheet = cache.rules_of(part->path);
      if (!sheet) return std::unexpected(std::move(sheet.error()));
      if (!*sheet) continue;
      // The full size of the sheet is charged before its rules are copied, so a failing charge
      // copies nothing.
      if (auto charged = cache.charge_rules((*sheet)->size()); !charged) return std::unexpected(charged.error());
      rules.insert(rules.end(), (*sheet)->begin(), (*sheet)->end());
    } else {
      // Only elements other than style and link have their children walked.
      push_children(element);
    }
  }
  return rules;
}

}  // namespace ondrel::formats::epub
