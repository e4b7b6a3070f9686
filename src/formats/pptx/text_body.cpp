/*
 * Converts DrawingML text bodies into blocks: each a:p takes properties inherited by level from
 * the slide context and placeholder, then its own pPr, its runs, fields, breaks and equations
 * become inlines, and the bullet kind decides whether it joins a list. Bulleted and numbered
 * paragraphs collect in a pending vector that append_nested_lists turns into nested lists when a
 * blank or plain paragraph arrives or the body ends. Auto numbers are counted per level within one
 * body, and each body takes a new list id from the shared state counter, keeping separate text
 * boxes' lists apart. Links to listed slides become anchors through the state's slide_anchors map.
 */
#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "formats/math/omml.h"
#include "formats/pptx/context.h"
#include "formats/pptx/names.h"
#include "model/list_nesting.h"
#include "model/plain_text.h"
#include "package/part_reference.h"
#include "package/xml_query.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"
#include "shared/uri.h"

namespace ondrel::formats::pptx {

using model::Block;
using model::Inline;
using package::XmlElement;

namespace {

bool is_a(const XmlElement& element, std::string_view name) {
  return element.ns && *element.ns == a_ns && element.name == name;
}

// Only an explicit on counts; unset and off both give false.
bool flag_on(Tri flag) { return flag == Tri::on; }

model::Style style_of(const RunFlags& flags) {
  return model::Style{flag_on(flags.bold), flag_on(flags.italic), flag_on(flags.strike), flag_on(flags.code)};
}

// A run's explicit flag wins and unset inherits the paragraph's: own italic unset in an italic
// paragraph gives on, own bold off in a bold paragraph gives off.
Tri pick(Tri own, bool paragraph) { return own == Tri::unset ? (paragraph ? Tri::on : Tri::off) : own; }

std::optional<model::LinkTarget> link_target(const XmlElement& run_props, const SlideContext& context) {
  const XmlElement* click = package::child(run_props, a_ns, "hlinkClick");
  // Without hlinkClick, its r:id or a matching relationship the run stays plain text.
  if (!click || !context.relationships) return std::nullopt;
  auto id = package::attr_ns(*click, r_ns, "id");
  if (!id) return std::nullopt;
  const package::Relationship* relationship = context.relationships->find(*id);
  if (!relationship) return std::nullopt;
  if (relationship->external) return make_link_target(true, relationship->target);
  if (auto resolved = package::resolve_part_reference(context.part_name, relationship->target)) {
    auto anchor = context.state->slide_anchors.find(resolved->path);
    if (anchor != context.state->slide_anchors.end()) {
      return model::LinkTarget{model::LinkTarget::Kind::anchor, anchor->second};
    }
  }
  return make_link_target(false, relationship->target);
}

void append_run(const XmlElement& run, const SlideContext& context, const model::Style& paragraph,
                std::vector<Inline>& out) {
  const XmlElement* t = package::child(run, a_ns, "t");
  std::string text = t ? clean_text(package::text_content(*t)) : std::string();
  // A run without text, such as one holding only properties, adds nothing.
  if (text.empty()) return;
  const XmlElement* props = package::child(run, a_ns, "rPr");
  model::Style style = paragraph;
  if (props) {
    // Only bold, italic and strike can be overridden per run; code keeps the paragraph's value.
    RunFlags own = read_run_flags(*props);
    style.bold = flag_on(pick(own.bold, paragraph.bold));
    style.italic = flag_on(pick(own.italic, paragraph.italic));
    style.strike = flag_on(pick(own.strike, paragraph.strike));
  }
  Inline inline_ = Inline::text(std::move(text), style);
  if (props) {
    if (auto target = link_target(*props, context)) {
      std::vector<Inline> content;
      content.push_back(std::move(inline_));
      out.push_back(Inline::link(std::move(content), std::move(*target)));
      return;
    }
  }
  out.push_back(std::move(inline_));
}

// A missing pPr, a missing lvl or an unparsable value all mean level 0.
unsigned paragraph_level(const XmlElement& paragraph) {
  const XmlElement* props = package::child(paragraph, a_ns, "pPr");
  if (!props) return 0;
  auto lvl = package::attr(*props, a_ns, "lvl");
  if (!lvl) return 0;
  return parse_unsigned(*lvl).value_or(0);
}

// An empty vector counts as blank, so a paragraph without runs also ends a pending list.
bool all_blank(const std::vector<Inline>& inlines) {
  return std::all_of(inlines.begin(), inlines.end(), [](const Inline& i) { return model::inline_is_blank(i); });
}

// Display math needs at least one equation and nothing besides line breaks and whitespace-only
// text: "so " followed by y stays inline, x alone is display.
bool is_display_math(const std::vector<Inline>& inlines) {
  bool any_math = false;
  for (const auto& inline_ : inlines) {
    if (inline_.get_if<Inline::Math>()) {
      any_math = true;
    } else if (inline_.get_if<Inline::LineBreak>()) {
      continue;
    } else if (const auto* text = inline_.get_if<Inline::Text>()) {
      if (!utf8::trim_white_space(text->text).empty()) return false;
    } else {
      return false;
    }
  }
  return any_math;
}

// Numbering state of one list level within one text body: the last number used and whether the
// level has started since its last reset.
struct LevelNumber {
  std::uint64_t counter = 0;
  bool started = false;
};

}  // namespace

LevelProps paragraph_props(const XmlElement& paragraph, const SlideContext& context,
                           const std::optional<PlaceholderRef>& placeholder, const ListStyle& shape_style) {
  // Inherited level properties come first; the paragraph's own pPr is merged over them.
  LevelProps props = resolve_level_props(context, placeholder, shape_style, paragraph_level(paragraph));
  if (const XmlElement* own = package::child(paragraph, a_ns, "pPr")) props = merge_level_props(props, read_level_props(*own));
  return props;
}

model::Style paragraph_style(const LevelProps& props) { return style_of(props.flags); }

std::vector<Inline> convert_text_runs(const XmlElement& paragraph, const SlideContext& context,
                                      const model::Style& paragraph_flags) {
  std::vector<Inline> out;
  for (const auto& node : paragraph.children) {
    const XmlElement* element = node.element();
    if (!element || !element->ns) continue;
    if (*element->ns == a14_ns && element->name == "m") {
      // An oMathPara child is converted as a whole, otherwise the a14:m element itself; each
      // equation it yields becomes a math inline, with line breaks between them.
      const XmlElement* source = package::child(*element, m_ns, "oMathPara");
      bool first = true;
      for (auto& latex : math::omml_to_latex(source ? *source : *element)) {
        if (!first) out.push_back(Inline::line_break());
        out.push_back(Inline::math(std::move(latex)));
        first = false;
      }
    } else if (is_a(*element, "br")) {
      out.push_back(Inline::line_break());
    } else if (is_a(*element, "r") || is_a(*element, "fld")) {
      append_run(*element, context, paragraph_flags, out);
    }
  }
  return out;
}

std::optional<std::string> auto_number_label(NumberPunctuation punctuation, model::ListMarker marker,
                                             std::uint64_t number) {
  // Following the reader test, alpha lowercase numbering at 3 with paren_right gives "c)" and
  // paren_both would give "(c)"; other punctuation yields no label.
  std::string label = model::list_marker_label(marker, number);
  switch (punctuation) {
    case NumberPunctuation::paren_right: return label + ")";
    case NumberPunctuation::paren_both: return "(" + label + ")";
    case NumberPunctuation::plain: return label;
    case NumberPunctuation::other: return std::nullopt;
  }
  return std::nullopt;
}

Result<void> convert_text_body(const XmlElement& body, const SlideContext& context,
                               const std::optional<PlaceholderRef>& placeholder, std::vector<Block>& blocks) {
  ListStyle shape_style = read_list_style(package::child(body, a_ns, "lstStyle"));
  // Pre-incrementing the shared counter gives each body a distinct nonzero id.
  std::uint64_t list_id = ++context.state->text_body_counter;
  std::array<LevelNumber, list_style_levels> numbers{};
  std::vector<model::ListParagraph> pending;

  for (const auto& node : body.children) {
    const XmlElement* paragraph = node.element();
    if (!paragraph || !is_a(*paragraph, "p")) continue;
    LevelProps props = paragraph_props(*paragraph, context, placeholder, shape_style);
    std::vector<Inline> inlines = convert_text_runs(*paragraph, context, paragraph_style(props));
    if (all_blank(inlines)) {
      // A blank paragraph only flushes pending items; counters are not reset, so numbering
      // continues after it.
      model::append_nested_lists(blocks, pending);
      continue;
    }
    // Levels past the ninth nest as the ninth.
    unsigned level = std::min(paragraph_level(*paragraph), model::max_list_level);
    if (props.bullet == BulletKind::character) {
      std::vector<Block> content;
      content.push_back(Block::paragraph(std::move(inlines)));
      // Character bullets carry no label and number 0.
      pending.push_back({std::move(content), std::nullopt, list_id, model::ListMarker::bullet, level, 0});
      continue;
    }
    if (props.bullet == BulletKind::auto_number) {
      // The counter index is clamped to the style's level count, so deeper levels share the last
      // counter.
      unsigned i = std::min(level, list_style_levels - 1);
      std::uint64_t number = props.start;
      // The first item at a level uses props.start, later ones add 1, saturating at the uint64
      // maximum instead of wrapping to 0.
      if (numbers[i].started) {
        number = numbers[i].counter == std::numeric_limits<std::uint64_t>::max() ? numbers[i].counter
                                                                                 : numbers[i].counter + 1;
      }
      numbers[i].started = true;
      numbers[i].counter = number;
      // Clearing deeper levels restarts a new sub-list: 3.1 after 3 gets 1 again although 2.1
      // already used 1, while a shallower level simply continues.
      for (unsigned deeper = i + 1; deeper < list_style_levels; ++deeper) numbers[deeper].started = false;
      std::vector<Block> content;
      content.push_back(Block::paragraph(std::move(inlines)));
      pending.push_back({std::move(content), auto_number_label(props.punctuation, props.marker, number), list_id,
                         props.marker, level, number});
      continue;
    }
    // A plain paragraph closes the pending list before it is emitted, without resetting the
    // counters.
    model::append_nested_lists(blocks, pending);
    if (is_display_math(inlines)) {
      // Each equation becomes its own math block; line breaks and whitespace text between them are
      // dropped.
      for (auto& inline_ : inlines) {
        if (auto* math = inline_.get_if<Inline::Math>()) blocks.push_back(Block::math(std::move(math->text)));
      }
    } else {
      blocks.push_back(Block::paragraph(std::move(inlines)));
    }
  }
  // Items still pending at the end of the body are flushed.
  model::append_nested_lists(blocks, pending);
  return {};
}

}  // namespace ondrel::formats::pptx
