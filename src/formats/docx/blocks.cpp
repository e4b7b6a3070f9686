// The block walk of a container and what each paragraph becomes: heading, list item, quote
// or code line, or plain paragraph.

#include <algorithm>
#include <limits>
#include <utility>

#include "formats/docx/context.h"
#include "formats/docx/names.h"
#include "formats/math/omml.h"
#include "model/list_nesting.h"
#include "model/plain_text.h"
#include "package/markup_compat.h"
#include "package/xml_query.h"
#include "shared/blockstyle.h"
#include "shared/core/log.h"

namespace ondrel::formats::docx {

using model::Block;
using model::Inline;
using model::ListMarker;
using package::XmlElement;

namespace {

// Holds output not yet emitted because later paragraphs may still extend it: a run of same-styled
// paragraphs in the grouper, list paragraphs waiting to be nested, and drop cap letters waiting
// for their paragraph.
struct Pending {
  BlockStyleGrouper grouper;
  std::vector<model::ListParagraph> list;
  // A drop cap's letters, waiting for the paragraph they begin.
  std::vector<Inline> drop_cap;

  // Emits in a fixed order: styled run, then lists, then drop cap letters that no paragraph took,
  // as a paragraph of their own so they are not lost. Called before headings, plain paragraphs,
  // math and tables, and at the end of a container.
  void flush_all(std::vector<Block>& out) {
    grouper.flush_styled_run(out);
    model::append_nested_lists(out, list);
    if (!drop_cap.empty()) out.push_back(Block::paragraph(std::exchange(drop_cap, {})));
  }
};

// A paragraph framed as a drop cap holds the first letters of the next paragraph.
bool is_drop_cap(const XmlElement& paragraph) {
  const XmlElement* ppr = package::child(paragraph, w_ns, "pPr");
  const XmlElement* frame = ppr ? package::child(*ppr, w_ns, "framePr") : nullptr;
  const auto kind = frame ? package::attr(*frame, w_ns, "dropCap") : std::nullopt;
  // Only "drop" and "margin" count; a missing frame, a missing attribute or any other value such
  // as "none" is an ordinary paragraph.
  return kind && (*kind == "drop" || *kind == "margin");
}

// base_style is kept so that emphasis the paragraph style already supplies can be cleared from the
// heading's inlines.
struct HeadingOutcome {
  std::uint8_t level;
  std::optional<std::string> label_prefix;
  model::Style base_style;
};
struct ListOutcome {
  std::optional<std::string> marker_label;
  std::uint64_t list_id;
  ListMarker marker;
  unsigned level;
  std::uint64_t ordinal;
};
struct StyledOutcome {
  BlockStyle style;
};
struct PlainOutcome {};
using ParagraphOutcome = std::variant<HeadingOutcome, ListOutcome, StyledOutcome, PlainOutcome>;

struct ConvertedParagraph {
  ParagraphOutcome outcome;
  std::vector<ContentSegment> segments;
};

// Yields the w:val of the named w: child, or nothing when the element is null, the child is
// missing or it has no w:val.
std::optional<std::string_view> child_val(const XmlElement* element, std::string_view name) {
  if (!element) return std::nullopt;
  const XmlElement* found = package::child(*element, w_ns, name);
  if (!found) return std::nullopt;
  return package::attr(*found, w_ns, "val");
}

// Serves both as the parse cap for numbering ids and levels and as the ceiling at which a list
// counter stops counting.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

struct ListNumber {
  ListMarker marker;
  std::uint64_t ordinal;
  std::optional<std::string> label;
};

// Advances the instance's counters for one paragraph at `level` (0..8) and builds its label.
ListNumber count_list_paragraph(const NumberingInstance& instance, ListCounters& counters, std::size_t level) {
  const NumberingLevel& definition = instance.levels[level];
  LevelCounter& counter = counters[level];
  // The first paragraph at a level, or one after a shallower paragraph marked it, takes the
  // level's start; later ones add one. With start 1 that gives 1, 2, 3. At u64_max the counter
  // stays put and never wraps to 0.
  if (!counter.started || counter.restart) {
    counter.counter = definition.start;
    counter.started = true;
    counter.restart = false;
  } else if (counter.counter != u64_max) {
    ++counter.counter;
  }
  for (std::size_t deeper = level + 1; deeper < numbering_levels; ++deeper) {
    const auto& restart = instance.levels[deeper].restart;
    // A deeper level with no restart value always restarts; 0 means never. Otherwise it restarts
    // only while this level is shallower than the value: with restart 1, a paragraph at level 0
    // restarts it, one at level 1 does not.
    if (restart && (*restart == 0 || level >= *restart)) continue;
    counters[deeper].restart = true;
  }
  // Every level's kind, start and current counter are passed, so the label template can show
  // ancestors' numbers; counted tells which levels have begun.
  std::array<model::LabelLevel, numbering_levels> levels;
  for (std::size_t i = 0; i < numbering_levels; ++i) {
    levels[i].marker = instance.levels[i].kind;
    levels[i].start = instance.levels[i].start;
    levels[i].counter = counters[i].counter;
    levels[i].counted = counters[i].started;
  }
  ListMarker marker = definition.kind.value_or(ListMarker::decimal);
  // The label may be empty; a numbered heading then falls back to marker_text.
  auto label = model::build_marker_label(definition.label, marker, counter.counter, levels);
  return {marker, counter.counter, std::move(label)};
}

// Precedence is heading, then list item, then styled block, then plain paragraph. Any failure
// while walking the style chain ends the conversion of the paragraph with that error.
Result<ConvertedParagraph> convert_paragraph(const XmlElement& paragraph, const DocxContext& context) {
  ConversionState& state = *context.state;
  const StyleTable& styles = state.styles.styles;
  const XmlElement* ppr = package::child(paragraph, w_ns, "pPr");
  std::optional<std::string> style_id;
  if (auto val = child_val(ppr, "pStyle")) style_id = std::string(*val);

  std::optional<std::uint64_t> outline;
  if (auto val = child_val(ppr, "outlineLvl")) outline = read_decimal(*val, 255);
  const XmlElement* numpr = ppr ? package::child(*ppr, w_ns, "numPr") : nullptr;
  std::optional<std::uint64_t> own_num_id;
  std::optional<std::uint64_t> own_level;
  if (auto val = child_val(numpr, "numId")) own_num_id = read_decimal(*val, u64_max);
  if (auto val = child_val(numpr, "ilvl")) own_level = read_decimal(*val, u64_max);

  std::optional<std::uint8_t> heading;
  BlockStyle block_style = BlockStyle::none;
  if (style_id) {
    auto chain_heading = chain_heading_level(styles, *style_id);
    if (!chain_heading) return std::unexpected(chain_heading.error());
    auto chain_block = chain_block_style(styles, *style_id);
    if (!chain_block) return std::unexpected(chain_block.error());
    // A direct outline level always overrides the style chain's heading level, even when it turns
    // the heading off.
    if (!outline && *chain_heading) heading = (*chain_heading)->level;
    if (*chain_block) block_style = **chain_block;
  }
  // Outline 0..8 becomes heading 1..9. Outline 9 or more gives no heading: a paragraph with a
  // heading style and outlineLvl 9 stays body text.
  if (outline && *outline < 9) heading = static_cast<std::uint8_t>(*outline + 1);

  // The paragraph's own numId wins over the style's. numId 0 is also kept, so it suppresses the
  // style's list rather than falling back to it.
  std::optional<std::uint64_t> num_id = own_num_id;
  if (!num_id && style_id) {
    auto chained = chain_numbering(styles, *style_id);
    if (!chained) return std::unexpected(chained.error());
    num_id = *chained;
  }

  std::optional<ListNumber> number;
  std::uint64_t level = 0;
  if (num_id && *num_id != 0) {
    auto instance = state.numbering.find(*num_id);
    // An unknown instance is only logged; the paragraph then falls through to styled or plain.
    if (instance == state.numbering.end()) {
      log::debug(content_log_target, "paragraph references undefined numbering instance {}", *num_id);
    } else {
      // The level comes from the paragraph's ilvl, else from the style chain's slot among the
      // instance's level styles, else 0.
      if (own_level) {
        level = *own_level;
      } else if (style_id) {
        auto slot = chain_level_style_slot(styles, *style_id, instance->second.level_styles);
        if (!slot) return std::unexpected(slot.error());
        level = slot->value_or(0);
      }
      // Levels past the last defined one select the last; nesting treats them alike.
      std::size_t selected = static_cast<std::size_t>(std::min<std::uint64_t>(level, numbering_levels - 1));
      const NumberingLevel& definition = instance->second.levels[selected];
      // Bullets get ordinal 0 and no label and leave the counters untouched.
      if (definition.kind == ListMarker::bullet) {
        number = ListNumber{ListMarker::bullet, 0, std::nullopt};
      } else if (definition.kind) {
        number = count_list_paragraph(instance->second, state.list_counters[*num_id], selected);
      }
    }
  }

  model::Style base = state.styles.default_style;
  if (style_id) {
    RunToggles toggles;
    if (auto walked = chain_run_toggles(styles, *style_id, toggles); !walked) return std::unexpected(walked.error());
    // XOR lays the style chain's toggles over the document defaults: a style toggling bold over a
    // bold default gives non-bold.
    base.bold ^= toggles.bold;
    base.italic ^= toggles.italic;
    base.strike ^= toggles.strike;
  }

  ConvertedParagraph converted{PlainOutcome{}, {}};
  if (heading) {
    std::optional<std::string> prefix;
    if (number && number->marker != ListMarker::bullet) {
      // A numbered heading is prefixed with its label and a space, as in "2.1 Scope"; bullet
      // headings get no prefix.
      prefix = number->label.value_or(model::marker_text(number->marker, number->ordinal)) + " ";
    }
    converted.outcome = HeadingOutcome{*heading, std::move(prefix), base};
  } else if (number) {
    // Nesting is clamped separately from the level chosen for the definition, and uses the
    // unclamped level.
    unsigned nesting = static_cast<unsigned>(std::min<std::uint64_t>(level, model::max_list_level));
    converted.outcome = ListOutcome{std::move(number->label), *num_id, number->marker, nesting, number->ordinal};
  } else if (block_style != BlockStyle::none) {
    converted.outcome = StyledOutcome{block_style};
  }

  InlineCollector collector(context, base);
  if (auto walked = convert_run_content(paragraph, collector); !walked) return std::unexpected(walked.error());
  converted.segments = collector.finish_inlines();
  return converted;
}

// An empty vector also counts as blank.
bool all_blank(const std::vector<Inline>& inlines) {
  return std::all_of(inlines.begin(), inlines.end(), [](const Inline& i) { return model::inline_is_blank(i); });
}

Result<void> convert_block_items(const XmlElement& container, const DocxContext& context, std::vector<Block>& out,
                                 Pending& pending);

Result<void> place_paragraph(ConvertedParagraph converted, std::vector<Block>& out, Pending& pending) {
  if (auto* heading = std::get_if<HeadingOutcome>(&converted.outcome)) {
    // A heading ends every pending run. Block segments such as text boxes go out as they come;
    // blank inline segments are dropped; the first non-blank one becomes the heading and later
    // ones plain paragraphs. For segments "Intro", a box, "tail", that gives heading "Intro", the
    // box, paragraph "tail". All blank means no heading at all.
    pending.flush_all(out);
    bool heading_made = false;
    for (auto& segment : converted.segments) {
      if (auto* blocks = std::get_if<std::vector<Block>>(&segment)) {
        for (auto& block : *blocks) out.push_back(std::move(block));
        continue;
      }
      auto& inlines = std::get<std::vector<Inline>>(segment);
      if (all_blank(inlines)) continue;
      clear_emphasis(inlines, heading->base_style);
      if (heading_made) {
        out.push_back(Block::paragraph(std::move(inlines)));
        continue;
      }
      if (heading->label_prefix) inlines.insert(inlines.begin(), Inline::text(*heading->label_prefix));
      out.push_back(Block::heading(heading->level, std::move(inlines)));
      heading_made = true;
    }
  } else if (auto* item = std::get_if<ListOutcome>(&converted.outcome)) {
    // A list item ends only the styled run; the list keeps growing until something else flushes
    // it.
    pending.grouper.flush_styled_run(out);
    pending.list.push_back(model::ListParagraph{segments_to_blocks(std::move(converted.segments)),
                                                std::move(item->marker_label), item->list_id, item->marker,
                                                item->level, item->ordinal});
  } else if (auto* styled = std::get_if<StyledOutcome>(&converted.outcome)) {
    // A styled paragraph ends pending lists but not the styled run, so consecutive paragraphs of
    // one style join a single group; a block segment inside it ends the group.
    model::append_nested_lists(out, pending.list);
    for (auto& segment : converted.segments) {
      if (auto* inlines = std::get_if<std::vector<Inline>>(&segment)) {
        pending.grouper.push_styled_paragraph(styled->style, std::move(*inlines), out);
        continue;
      }
      pending.grouper.flush_styled_run(out);
      for (auto& block : std::get<std::vector<Block>>(segment)) out.push_back(std::move(block));
    }
  } else {
    pending.flush_all(out);
    for (auto& block : segments_to_blocks(std::move(converted.segments))) out.push_back(std::move(block));
  }
  return {};
}

Result<void> convert_block_item(const XmlElement& element, const DocxContext& context, std::vector<Block>& out,
                                Pending& pending) {
  // The chosen branch's children are walked with the same pending state, so a list continues
  // across it; no understood branch drops the element.
  if (is_element(element, package::markup_compatibility_ns, "AlternateContent")) {
    const XmlElement* branch = package::resolve_markup_compatibility(element, understood_namespaces());
    if (!branch) return {};
    return convert_block_items(*branch, context, out, pending);
  }
  if (is_element(element, m_ns, "oMathPara") || is_element(element, m_ns, "oMath")) {
    pending.flush_all(out);
    for (auto& latex : math::omml_to_latex(element)) out.push_back(Block::math(std::move(latex)));
    return {};
  }
  // Elements outside w: are ignored. customXml and sdt are transparent: their children join the
  // current walk and its pending state.
  if (!element.ns || *element.ns != w_ns) return {};
  if (element.name == "customXml") return convert_block_items(element, context, out, pending);
  if (element.name == "sdt") {
    const XmlElement* content = package::child(element, w_ns, "sdtContent");
    if (!content) return {};
    return convert_block_items(*content, context, out, pending);
  }
  if (element.name == "tbl") {
    pending.flush_all(out);
    auto blocks = convert_table(element, context);
    if (!blocks) return std::unexpected(blocks.error());
    for (auto& block : *blocks) out.push_back(std::move(block));
    return {};
  }
  if (element.name == "p") {
    auto converted = convert_paragraph(element, context);
    if (!converted) return std::unexpected(converted.error());
    auto& segments = converted->segments;
    auto is_inline_run = [](const ContentSegment& segment) {
      return std::holds_alternative<std::vector<Inline>>(segment);
    };
    // A drop cap is held back only if all its content is inline; otherwise it converts as an
    // ordinary paragraph. Successive drop cap paragraphs add up.
    if (is_drop_cap(element) && std::all_of(segments.begin(), segments.end(), is_inline_run)) {
      for (auto& inline_ : split_segments(std::move(segments)).inlines) pending.drop_cap.push_back(std::move(inline_));
      return {};
    }
    if (!pending.drop_cap.empty()) {
      // An empty inline segment is put in front when the first segment is blocks or there is none,
      // so the letters lead the text: "T" and "he cat" give "The cat".
      if (segments.empty() || !is_inline_run(segments.front())) segments.insert(segments.begin(), std::vector<Inline>{});
      auto& first = std::get<std::vector<Inline>>(segments.front());
      first.insert(first.begin(), std::make_move_iterator(pending.drop_cap.begin()),
                   std::make_move_iterator(pending.drop_cap.end()));
      // The moved-from elements must be removed, or they would prefix the next paragraph too.
      pending.drop_cap.clear();
    }
    return place_paragraph(std::move(*converted), out, pending);
  }
  return {};
}

Result<void> convert_block_items(const XmlElement& container, const DocxContext& context, std::vector<Block>& out,
                                 Pending& pending) {
  // Text and other non-element nodes are skipped; the first error stops the walk.
  for (const auto& node : container.children) {
    const XmlElement* element = node.element();
    if (!element) continue;
    if (auto converted = convert_block_item(*element, context, out, pending); !converted) return converted;
  }
  return {};
}

}  // namespace

// Both name and namespace must match; an element without namespace never matches.
bool is_element(const XmlElement& element, std::string_view ns, std::string_view name) {
  return element.name == name && element.ns && *element.ns == ns;
}

std::span<const std::string_view> understood_namespaces() {
  static constexpr std::string_view namespaces[] = {
      w_ns,
      a_ns,
      "http://schemas.openxmlformats.org/drawingml/2006/picture",
      wp_ns,
      package::markup_compatibility_ns,
      c_ns,
      dgm_ns,
      v_ns,
      o_ns,
      "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
      "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
  };
  // The array is static, so the span stays valid after the call returns.
  return namespaces;
}

Result<std::vector<Block>> convert_body(const XmlElement& container, const DocxContext& context) {
  // Too deep a container yields no blocks and a warning, not an error, so the rest of the document
  // still converts.
  if (context.depth >= max_container_depth) {
    log::warn(content_log_target, "skipping content nested deeper than {} containers", max_container_depth);
    return std::vector<Block>{};
  }
  // The copy raises depth for nested calls only; the caller's context is unchanged.
  DocxContext inner = context;
  inner.depth = context.depth + 1;
  std::vector<Block> out;
  // Each container starts fresh pending state, so lists and drop caps never cross into or out of a
  // cell or box; the final flush emits what is left.
  Pending pending;
  if (auto walked = convert_block_items(container, inner, out, pending); !walked) return std::unexpected(walked.error());
  pending.flush_all(out);
  return out;
}

std::vector<Block> segments_to_blocks(std::vector<ContentSegment> segments) {
  std::vector<Block> blocks;
  for (auto& segment : segments) {
    if (auto* inlines = std::get_if<std::vector<Inline>>(&segment)) {
      // Every inline segment becomes one paragraph, even an empty one; block segments pass through
      // in order.
      blocks.push_back(Block::paragraph(std::move(*inlines)));
    } else {
      for (auto& block : std::get<std::vector<Block>>(segment)) blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

SplitContent split_segments(std::vector<ContentSegment> segments) {
  SplitContent split;
  // Inlines and blocks are gathered apart, so their order relative to each other is lost.
  for (auto& segment : segments) {
    if (auto* inlines = std::get_if<std::vector<Inline>>(&segment)) {
      for (auto& i : *inlines) split.inlines.push_back(std::move(i));
    } else {
      for (auto& block : std::get<std::vector<Block>>(segment)) split.blocks.push_back(std::move(block));
    }
  }
  return split;
}

}  // namespace ondrel::formats::docx
