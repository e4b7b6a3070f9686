/*
 * Turns ODF body elements into model blocks: paragraphs, headings, lists, containers such as
 * sections, and tables. convert_odf_block_children walks an element's children through
 * convert_odf_blocks, which dispatches on the element. A BlockStyleGrouper gathers consecutive
 * quote or code paragraphs, and every other block flushes that run first so document order is
 * kept. Headings and lists read and update numbering state in OdfContext: per-level outline
 * counters, and list continuation keyed by style and depth or by xml:id. Because of this, the
 * order in which elements are converted decides the numbers. Nested lists recurse through
 * convert_odf_list, passing the numbers of enclosing items down as a path.
 */
#include <algorithm>
#include <limits>

#include "formats/odf/names.h"
#include "formats/odf/odf.h"
#include "model/list_nesting.h"
#include "model/plain_text.h"
#include "package/xml_query.h"

namespace ondrel::formats::odf {

using package::XmlElement;

namespace {

// start-value attributes above this value are clamped down to it by parse_start_value.
constexpr std::uint64_t max_start_value = 4294967295ull;

// Returns a + b, or the 64-bit maximum when the sum would wrap. For example, max - 1 plus 5 gives
// max, not 3.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

template <class T>
void append_all(std::vector<T>& to, std::vector<T>&& from) {
  for (auto& item : from) to.push_back(std::move(item));
}

// These are elements whose children are themselves blocks; convert_odf_blocks recurses into them.
// It compares local names only, because the caller has already checked the text namespace.
bool is_container(const XmlElement& element) {
  static constexpr std::string_view containers[] = {"section",      "index-body",        "index-title",
                                                    "bibliography", "table-of-content",  "alphabetical-index",
                                                    "illustration-index"};
  for (std::string_view name : containers) {
    if (element.name == name) return true;
  }
  return false;
}

// True only when the attribute is present and exactly "true". A missing attribute, "1" or any
// other value counts as false.
bool attr_is_true(const XmlElement& element, std::string_view ns, std::string_view name) {
  return package::attr(element, ns, name) == std::optional<std::string_view>("true");
}

// Falls back to 1 when outline-level is absent, not a number, or above 255, so the result always
// fits in uint8_t. A parsed 0 passes through unchanged.
std::uint8_t heading_level(const XmlElement& heading) {
  auto text = package::attr(heading, text_ns, "outline-level");
  if (!text) return 1;
  auto level = parse_odf_unsigned(*text);
  if (!level || *level > 255) return 1;
  return static_cast<std::uint8_t>(*level);
}

// A heading block is emitted only when at least one inline is not blank. The extra blocks produced
// by frames are appended after it in either case. The anchor is taken before the number label is
// prepended, so a heading "Intro" labelled "2. " still anchors as "Intro".
Result<void> convert_heading(const XmlElement& heading, OdfContext& context, std::vector<model::Block>& blocks) {
  std::uint8_t level = heading_level(heading);
  auto content = convert_odf_paragraph_inlines(heading, context);
  if (!content) return std::unexpected(content.error());
  auto& inlines = content->inlines;
  bool visible = std::any_of(inlines.begin(), inlines.end(), [](const auto& i) { return !model::inline_is_blank(i); });
  if (visible) {
    auto props = resolve_paragraph_props(heading, context);
    if (!props) return std::unexpected(props.error());
    // The heading's own style makes it look bold; that is not emphasis of its words.
    clear_emphasis(inlines, resolve_flags(*props));
    std::string anchor = model::inlines_plain_text(inlines);
    if (auto label = heading_number_label(heading, level, context)) {
      inlines.insert(inlines.begin(), model::Inline::text(*label));
    }
    blocks.push_back(model::Block::heading(level, std::move(inlines), std::move(anchor)));
  }
  append_all(blocks, std::move(content->extra_blocks));
  return {};
}

// Fills marker and start for every ODF level from the style. Counters are set only for the levels
// that path covers, meaning the enclosing items' numbers plus this item's, and deeper levels stay
// uncounted.
std::vector<model::LabelLevel> list_label_levels(const OdfListStyle& style, const std::vector<std::uint64_t>& path) {
  std::vector<model::LabelLevel> levels(odf_list_levels);
  for (std::size_t j = 0; j < odf_list_levels; ++j) {
    levels[j].marker = style.levels[j].kind;
    levels[j].start = style.levels[j].start;
    if (j < path.size()) {
      levels[j].counter = path[j];
      levels[j].counted = true;
    }
  }
  return levels;
}

// The list being filled: closing it emits a list block when it has items and starts a new
// one with the same marker.
struct OpenList {
  model::List list;

  // The replacement is built before list is moved from, because its marker must be read first. An
  // empty list emits nothing, so closing twice in a row, as a header followed by the final close
  // does, creates no empty list blocks.
  void close_into(std::vector<model::Block>& out, std::uint64_t next_start) {
    model::List fresh{list.marker, next_start, {}};
    if (!list.items.empty()) out.push_back(model::Block::list(std::move(list)));
    list = std::move(fresh);
  }
};

}  // namespace

// Text that does not parse gives nullopt, so callers keep their current number instead of
// resetting it.
std::optional<std::uint64_t> parse_start_value(std::string_view text) {
  auto value = parse_odf_unsigned(text);
  if (!value) return std::nullopt;
  return std::min(*value, max_start_value);
}

// Non-element children, such as whitespace text between blocks, are skipped. The final flush keeps
// a quote or code run that ends the container.
Result<std::vector<model::Block>> convert_odf_block_children(const XmlElement& element, OdfContext& context) {
  std::vector<model::Block> blocks;
  BlockStyleGrouper grouper;
  for (const auto& node : element.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (auto converted = convert_odf_blocks(*child, context, blocks, grouper); !converted) {
      return std::unexpected(converted.error());
    }
  }
  grouper.flush_styled_run(blocks);
  return blocks;
}

// Quote and code paragraphs join the grouper's run, and any other paragraph flushes it first.
// Extra blocks from a paragraph also flush the run and follow the paragraph. Every other
// text-namespace element ends a run; unknown ones add nothing, and elements outside the text and
// table namespaces are dropped.
Result<void> convert_odf_blocks(const XmlElement& element, OdfContext& context, std::vector<model::Block>& blocks,
                                BlockStyleGrouper& grouper) {
  if (is_element(element, text_ns, "p")) {
    auto content = convert_odf_paragraph_inlines(element, context);
    if (!content) return std::unexpected(content.error());
    BlockStyle style = BlockStyle::none;
    if (auto name = package::attr(element, text_ns, "style-name")) {
      style = odf_paragraph_block_style(context.styles, *name);
    }
    if (style == BlockStyle::quote || style == BlockStyle::code) {
      grouper.push_styled_paragraph(style, std::move(content->inlines), blocks);
    } else {
      grouper.flush_styled_run(blocks);
      blocks.push_back(model::Block::paragraph(std::move(content->inlines)));
    }
    if (!content->extra_blocks.empty()) {
      grouper.flush_styled_run(blocks);
      append_all(blocks, std::move(content->extra_blocks));
    }
    return {};
  }
  if (in_namespace(element, text_ns)) {
    grouper.flush_styled_run(blocks);
    if (element.name == "h") return convert_heading(element, context, blocks);
    if (element.name == "list") {
      auto list = convert_odf_list(element, context, 0, std::string(), {});
      if (!list) return std::unexpected(list.error());
      append_all(blocks, std::move(*list));
      return {};
    }
    if (is_container(element)) {
      auto inner = convert_odf_block_children(element, context);
      if (!inner) return std::unexpected(inner.error());
      append_all(blocks, std::move(*inner));
    }
    return {};
  }
  if (is_element(element, table_ns, "table")) {
    grouper.flush_styled_run(blocks);
    auto table = convert_odf_table(element, context);
    if (!table) return std::unexpected(table.error());
    append_all(blocks, std::move(*table));
  }
  return {};
}

std::optional<std::string> heading_number_label(const XmlElement& heading, std::uint64_t level, OdfContext& context) {
  if (!context.styles.outline) return std::nullopt;
  const OdfListStyle& outline = *context.styles.outline;
  // Maps the level to an index from 0 to 9. Levels 0 and 1 share index 0, level 3 uses index 2,
  // and every level from 10 up uses index 9.
  std::size_t idx = level <= 1 ? 0 : (level >= 10 ? 9 : static_cast<std::size_t>(level - 1));
  const OdfListLevel& lvl = outline.levels[idx];
  if (lvl.kind == model::ListMarker::bullet) return std::nullopt;
  if (attr_is_true(heading, text_ns, "is-list-header")) return std::nullopt;
  bool restart = attr_is_true(heading, text_ns, "restart-numbering");

  // An explicit start-value wins. Otherwise a level already counted continues from its last number
  // plus one, unless restart-numbering is set. Otherwise the style's start is used. For example,
  // after two headings numbered 1 and 2 at index 0, the next one gets 3.
  std::uint64_t number = lvl.start;
  std::optional<std::uint64_t> explicit_start;
  if (auto start = package::attr(heading, text_ns, "start-value")) explicit_start = parse_start_value(*start);
  if (explicit_start) {
    number = *explicit_start;
  } else if (context.outline_set[idx] && !restart) {
    number = saturating_add(context.outline_counters[idx], 1);
  }
  context.outline_counters[idx] = number;
  context.outline_set[idx] = true;
  // Setting a level clears every deeper level, so the next heading there starts again from its
  // style start. Levels of 10 and above skip this step.
  if (level <= 9) {
    for (std::size_t j = idx + 1; j < outline_levels; ++j) context.outline_set[j] = false;
  }

  // Takes a snapshot of every outline level so the label template can include the numbers of
  // enclosing levels.
  std::vector<model::LabelLevel> levels(outline_levels);
  for (std::size_t j = 0; j < outline_levels; ++j) {
    levels[j].marker = outline.levels[j].kind;
    levels[j].start = outline.levels[j].start;
    levels[j].counter = context.outline_counters[j];
    levels[j].counted = context.outline_set[j];
  }
  auto text = model::build_marker_label(odf_level_template(lvl, idx), lvl.kind, number, levels);
  // When the template yields nothing, the plain marker text for the number is used instead. The
  // trailing space separates the label from the heading words.
  return (text ? *text : model::marker_text(lvl.kind, number)) + " ";
}

// A list without its own style-name inherits its parent's. The depth selects the style level, and
// path holds the numbers of the enclosing items for multi-level labels.
Result<std::vector<model::Block>> convert_odf_list(const XmlElement& list, OdfContext& context, std::uint64_t depth,
                                                   const std::string& inherited_style,
                                                   const std::vector<std::uint64_t>& path) {
  std::string style(package::attr(list, text_ns, "style-name").value_or(inherited_style));
  OdfListLevel lvl = odf_list_level(context.styles, style, depth);
  model::ListMarker marker = lvl.kind;
  bool numbered = marker != model::ListMarker::bullet;

  // continue-list, matched by xml:id, takes precedence over continue-numbering, matched by style
  // and depth. When no earlier list was recorded, the level's start is kept.
  std::uint64_t next = lvl.start;
  if (numbered) {
    if (auto continued = package::attr(list, text_ns, "continue-list")) {
      if (auto found = context.numbering_by_id.find(std::string(*continued)); found != context.numbering_by_id.end()) {
        next = found->second;
      }
    } else if (attr_is_true(list, text_ns, "continue-numbering")) {
      if (auto found = context.numbering_by_style.find({style, depth}); found != context.numbering_by_style.end()) {
        next = found->second;
      }
    }
  }

  std::vector<model::Block> out;
  OpenList current{model::List{marker, next, {}}};
  bool first = true;
  // Labels use this depth's style level, capped at the last ODF level for deeper nesting.
  std::size_t label_index = std::min<std::uint64_t>(depth, odf_list_levels - 1);
  const OdfListStyle* list_style = style.empty() ? nullptr : find_list_style(context.styles, style);

  for (const auto& node : list.children) {
    const XmlElement* entry = node.element();
    if (!entry) continue;
    bool is_item = is_element(*entry, text_ns, "list-item");
    if (!is_item && !is_element(*entry, text_ns, "list-header")) continue;

    // A start-value on the first item only renumbers the open list. On a later item it closes the
    // list and opens a new one from that value. For example, items 1 and 2 followed by an item
    // with start-value 7 give two list blocks, the second starting at 7.
    if (is_item && numbered) {
      if (auto start_text = package::attr(*entry, text_ns, "start-value")) {
        if (auto start = parse_start_value(*start_text)) {
          if (first) {
            current.list.start = *start;
          } else {
            current.close_into(out, *start);
          }
        }
      }
    }
    // An item's number is the list start plus the number of items already in it. Headers add no
    // item, so they do not advance it.
    std::uint64_t number = saturating_add(current.list.start, current.list.items.size());
    std::vector<std::uint64_t> entry_path = path;
    entry_path.push_back(number);

    // Each entry has its own grouper, so quote and code runs never cross item boundaries. A nested
    // list flushes the grouper first to keep order.
    std::vector<model::Block> entry_blocks;
    BlockStyleGrouper grouper;
    for (const auto& child_node : entry->children) {
      const XmlElement* child = child_node.element();
      if (!child) continue;
      if (is_element(*child, text_ns, "list")) {
        grouper.flush_styled_run(entry_blocks);
        auto nested = convert_odf_list(*child, context, depth + 1, style, entry_path);
        if (!nested) return std::unexpected(nested.error());
        append_all(entry_blocks, std::move(*nested));
      } else if (auto converted = convert_odf_blocks(*child, context, entry_blocks, grouper); !converted) {
        return std::unexpected(converted.error());
      }
    }
    grouper.flush_styled_run(entry_blocks);

    if (is_item) {
      std::optional<std::string> label;
      // A label is built only when the list has a named style that was found and whose level here
      // is not a bullet.
      if (list_style && list_style->levels[label_index].kind != model::ListMarker::bullet) {
        const OdfListLevel& level = list_style->levels[label_index];
        label = model::build_marker_label(odf_level_template(level, label_index), level.kind, number,
                                          list_label_levels(*list_style, entry_path));
      }
      current.list.items.push_back(model::ListItem{std::move(entry_blocks), std::move(label)});
      first = false;
      next = saturating_add(current.list.start, current.list.items.size());
    } else {
      // The numbering carries on after the header.
      current.close_into(out, next);
      // The header's blocks are emitted between the two list blocks rather than as an item.
      append_all(out, std::move(entry_blocks));
    }
  }
  // The final close emits the items still open.
  current.close_into(out, next);

  // Only numbered lists that emitted something record where their numbering stopped, for later
  // lists that continue by style and depth or by this list's xml:id.
  if (numbered && !out.empty()) {
    context.numbering_by_style[{style, depth}] = next;
    if (auto id = package::attr_ns(list, xml_ns, "id")) context.numbering_by_id[std::string(*id)] = next;
  }
  return out;
}

}  // namespace ondrel::formats::odf
