/*
 * Resolves properties through WordprocessingML style inheritance. resolve_style_chain starts at a
 * style id and follows each entry's based_on link, calling a step on every style element until one
 * returns a decision; the chain_ functions differ only in their step. A missing start or base id
 * ends the walk with no decision, while revisiting an id is a malformed-document error.
 */
#include "shared/chain.h"

#include <limits>
#include <unordered_set>

#include "package/xml_query.h"
#include "shared/core/utf8.h"

namespace ondrel {

namespace {

constexpr std::string_view w_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Tolerates null, so nested lookups such as pPr, then numPr, then numId collapse to nullptr at the
// first missing element.
const package::XmlElement* w_child(const package::XmlElement* element, std::string_view name) {
  return element ? package::child(*element, w_ns, name) : nullptr;
}

std::optional<std::string_view> w_val(const package::XmlElement* element) {
  if (!element) return std::nullopt;
  return package::attr(*element, w_ns, "val");
}

// One optional "+", then digits only, within the type's range.
template <class T>
std::optional<T> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Stops before value * 10 + digit can exceed T's maximum. For std::uint8_t, "255" checks 25 >
    // (255 - 5) / 10 = 25 and passes, while "256" checks 25 > 24 and fails.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<T>(value);
}

// Present with no val, or any val but "0", "off", "none", "false": on.
bool property_on(const package::XmlElement* rpr, std::string_view name) {
  const auto* property = w_child(rpr, name);
  if (!property) return false;
  auto val = w_val(property);
  if (!val) return true;
  // Any other value, unknown words included, counts as on.
  return *val != "0" && *val != "off" && *val != "none" && *val != "false";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

template <class T>
Result<std::optional<T>> resolve_style_chain(const StyleTable& table, std::string_view start_id, const StyleStep<T>& step) {
  auto entry = table.find(std::string(start_id));
  if (entry == table.end()) return std::optional<T>{};
  // Ids already seen, so a base chain that loops back is reported instead of looping forever.
  std::unordered_set<std::string> visited;
  while (true) {
    const std::string& current = entry->first;
    if (!visited.insert(current).second) {
      return std::unexpected(malformed("style inheritance cycle at " + current));
    }
    // An entry without an element is passed over, but its based_on link is still followed.
    if (entry->second.element) {
      if (auto decided = step(*entry->second.element)) return decided;
    }
    if (!entry->second.based_on) return std::optional<T>{};
    entry = table.find(*entry->second.based_on);
    if (entry == table.end()) return std::optional<T>{};
  }
}

// Explicit instantiation makes the HeadingDecision form available to code outside this file.
template Result<std::optional<HeadingDecision>> resolve_style_chain(const StyleTable&, std::string_view,
                                                                    const StyleStep<HeadingDecision>&);

Result<std::optional<HeadingDecision>> chain_heading_level(const StyleTable& table, std::string_view style_id) {
  StyleStep<HeadingDecision> step = [](const package::XmlElement& style) -> std::optional<HeadingDecision> {
    if (auto name = w_val(w_child(&style, "name"))) {
      std::string lowered = ascii_lower(*name);
      // "Title" in any case is level 1. "Heading 2" lowers to "heading 2", trims to "2" and gives
      // level 2; a non-number or a value over 255 falls through to the outline level.
      if (lowered == "title") return HeadingDecision{1};
      if (lowered.starts_with("heading ")) {
        auto rest = utf8::trim_white_space(std::string_view(lowered).substr(8));
        if (auto level = read_unsigned<std::uint8_t>(rest)) return HeadingDecision{*level};
      }
    }
    auto outline = w_val(w_child(w_child(&style, "pPr"), "outlineLvl"));
    if (!outline) return std::nullopt;
    auto value = read_unsigned<std::uint8_t>(*outline);
    if (!value) return std::nullopt;
    // Outline levels 0 to 8 map to heading levels 1 to 9. A higher level still decides, as a
    // decision with no level, and ends the walk.
    if (*value <= 8) return HeadingDecision{static_cast<std::uint8_t>(*value + 1)};
    return HeadingDecision{std::nullopt};
  };
  return resolve_style_chain(table, style_id, step);
}

Result<std::optional<BlockStyle>> chain_block_style(const StyleTable& table, std::string_view style_id) {
  StyleStep<BlockStyle> step = [](const package::XmlElement& style) -> std::optional<BlockStyle> {
    auto name = w_val(w_child(&style, "name"));
    if (!name) return std::nullopt;
    BlockStyle kind = classify_style_name(*name);
    // The first style in the chain whose name classifies as quote or code decides.
    if (kind == BlockStyle::none) return std::nullopt;
    return kind;
  };
  return resolve_style_chain(table, style_id, step);
}

std::optional<std::uint8_t> match_level_style_id(const LevelStyleIds& level_style_ids, std::string_view id) {
  for (std::uint8_t i = 0; i < level_style_ids.size(); ++i) {
    if (level_style_ids[i] && *level_style_ids[i] == id) return i;
  }
  return std::nullopt;
}

Result<std::optional<std::uint8_t>> chain_level_style_slot(const StyleTable& table, std::string_view style_id,
                                                           const LevelStyleIds& level_style_ids) {
  StyleStep<std::uint8_t> step = [&](const package::XmlElement& style) -> std::optional<std::uint8_t> {
    auto id = package::attr(style, w_ns, "styleId");
    if (!id) return std::nullopt;
    // The first style in the chain whose own styleId is in the list decides, so a style based on a
    // level style inherits that level's slot.
    return match_level_style_id(level_style_ids, *id);
  };
  return resolve_style_chain(table, style_id, step);
}

Result<void> chain_run_toggles(const StyleTable& table, std::string_view style_id, RunToggles& toggles) {
  // Never decides: the walk covers the whole chain and stops only at its root or a cycle.
  StyleStep<bool> step = [&](const package::XmlElement& style) -> std::optional<bool> {
    const auto* rpr = w_child(&style, "rPr");
    if (!rpr) return std::nullopt;
    // Each style that turns a property on flips it, so a bold style based on a bold style leaves
    // bold unchanged; strike and dstrike on the same style flip it once.
    if (property_on(rpr, "b")) toggles.bold = !toggles.bold;
    if (property_on(rpr, "i")) toggles.italic = !toggles.italic;
    if (property_on(rpr, "strike") || property_on(rpr, "dstrike")) toggles.strike = !toggles.strike;
    return std::nullopt;
  };
  auto walked = resolve_style_chain(table, style_id, step);
  if (!walked) return std::unexpected(walked.error());
  return {};
}

Result<std::optional<std::uint64_t>> chain_numbering(const StyleTable& table, std::string_view style_id) {
  StyleStep<std::uint64_t> step = [](const package::XmlElement& style) -> std::optional<std::uint64_t> {
    auto val = w_val(w_child(w_child(w_child(&style, "pPr"), "numPr"), "numId"));
    if (!val) return std::nullopt;
    // A numId that is not a plain unsigned number decides nothing, so the walk moves on to the
    // base style; "0" parses and decides.
    return read_unsigned<std::uint64_t>(*val);
  };
  return resolve_style_chain(table, style_id, step);
}

}  // namespace ondrel
