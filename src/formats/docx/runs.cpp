// Paragraph content: runs with their character style, hyperlinks, simple and complex fields,
// note references, bookmarks and formulas, collected as inline and block segments.

#include "formats/docx/context.h"
#include "formats/docx/names.h"
#include "formats/math/omml.h"
#include "package/markup_compat.h"
#include "package/xml_query.h"
#include "shared/core/text.h"
#include "shared/fields.h"
#include "shared/uri.h"

namespace ondrel::formats::docx {

using model::Block;
using model::Inline;
using package::XmlElement;

// Inlines go to the innermost open field, if there is one, and otherwise to the paragraph's
// current run of inlines.
void InlineCollector::push_inline(Inline inline_) {
  if (!fields_.empty()) {
    // Before its separate mark a field is in its code; what is pushed there is the code's own text.
    if (fields_.back().separated) fields_.back().result.push_back(std::move(inline_));
    // Inside a field whose separate mark has not been seen, the inline is dropped, so only the
    // field's result text survives.
    return;
  }
  current_.push_back(std::move(inline_));
}

// Keeps document order: inlines gathered so far are closed off as their own segment before the
// blocks. Inlines "a", then a formula block, then "b" give three segments: [a], [block], [b].
void InlineCollector::push_blocks(std::vector<Block> blocks) {
  // An empty block list returns early, so it does not split the surrounding inline run into two
  // segments.
  if (blocks.empty()) return;
  if (!current_.empty()) {
    segments_.emplace_back(std::move(current_));
    // The moved-from vector is only valid but unspecified, so it is cleared before reuse.
    current_.clear();
  }
  segments_.emplace_back(std::move(blocks));
}

// Fields nest as a stack; the back frame is the innermost open field.
void InlineCollector::begin_field() { fields_.push_back(FieldFrame{}); }

void InlineCollector::separate_field() {
  // A separate mark with no open field is ignored.
  if (!fields_.empty()) fields_.back().separated = true;
}

void InlineCollector::end_field() {
  // An end mark with no open field is ignored.
  if (fields_.empty()) return;
  FieldFrame frame = std::move(fields_.back());
  // The frame is popped before its result is emitted, so push_inline routes that result into the
  // enclosing field (or the paragraph) rather than back into itself.
  fields_.pop_back();
  emit_field_result(frame.instruction, std::move(frame.result));
}

void InlineCollector::append_instruction(std::string_view text) {
  // Instruction text may be split over several instrText elements; the pieces are concatenated.
  // Instruction text outside any field is dropped.
  if (!fields_.empty()) fields_.back().instruction.append(text);
}

void InlineCollector::emit_field_result(std::string_view instruction, std::vector<Inline> result) {
  // Each inline returned for the instruction goes back through push_inline, so a nested field's
  // result lands in its parent field's result.
  for (auto& inline_ : apply_field_instruction(instruction, std::move(result))) push_inline(std::move(inline_));
}

// Call once, after all content has been pushed: the segment list is moved out.
std::vector<ContentSegment> InlineCollector::finish_inlines() {
  // Fields still open at the end are closed innermost first, and their results are kept as they
  // are, without applying the instruction. A result is lost if its enclosing field never reached
  // its separate mark.
  while (!fields_.empty()) {
    FieldFrame frame = std::move(fields_.back());
    fields_.pop_back();
    for (auto& inline_ : frame.result) push_inline(std::move(inline_));
  }
  if (!current_.empty()) {
    segments_.emplace_back(std::move(current_));
    current_.clear();
  }
  return std::move(segments_);
}

namespace {

// With no run properties the collector's base style is returned unchanged. Otherwise the three
// toggles are computed from the direct properties, the run's character style and the base.
Result<model::Style> run_style(const XmlElement& run, const InlineCollector& collector) {
  const XmlElement* rpr = package::child(run, w_ns, "rPr");
  const model::Style& base = collector.base_style();
  if (!rpr) return base;
  RunToggles character;
  if (const XmlElement* rstyle = package::child(*rpr, w_ns, "rStyle")) {
    if (auto id = package::attr(*rstyle, w_ns, "val")) {
      auto resolved = resolve_run_style(collector.context().state->styles, *id);
      // A failure while walking the character style's chain fails the whole conversion. Without
      // rStyle or its val, character keeps its default-constructed toggles.
      if (!resolved) return std::unexpected(resolved.error());
      character = *resolved;
    }
  }
  DirectToggles direct = read_run_toggles(*rpr);
  // A direct on or off wins. Otherwise the style's toggle flips the base value: a bold base with a
  // bold character style gives false, and a plain base with a bold style gives true.
  auto combine = [](OnOff own, bool from_style, bool from_base) {
    if (own != OnOff::unset) return own == OnOff::on;
    return from_style != from_base;
  };
  model::Style style;
  style.bold = combine(direct.bold, character.bold, base.bold);
  style.italic = combine(direct.italic, character.italic, base.italic);
  style.strike = combine(direct.strike, character.strike, base.strike);
  return style;
}

// Each child of the run is converted in order, with the run's computed style applied to its text.
Result<void> convert_run(const XmlElement& run, InlineCollector& collector, const model::Style& style) {
  for (const auto& node : run.children) {
    const XmlElement* element = node.element();
    if (!element) continue;
    // Only the branch chosen for the namespaces this reader understands is walked, with the same
    // style. When no branch is chosen, nothing is emitted.
    if (is_element(*element, package::markup_compatibility_ns, "AlternateContent")) {
      const XmlElement* branch = package::resolve_markup_compatibility(*element, understood_namespaces());
      if (branch) {
        if (auto walked = convert_run(*branch, collector, style); !walked) return walked;
      }
      continue;
    }
    // Elements outside the w namespace, or with no namespace, are skipped.
    if (!element->ns || *element->ns != w_ns) continue;
    std::string_view name = element->name;
    if (name == "t") {
      std::string text = clean_text(package::text_content(*element));
      // Text that is empty after cleaning adds no inline.
      if (!text.empty()) collector.push_inline(Inline::text(std::move(text), style));
    } else if (name == "br" || name == "cr") {
      collector.push_inline(Inline::line_break());
    } else if (name == "tab" || name == "ptab") {
      // A tab becomes one space, without the run's style.
      collector.push_inline(Inline::text(" "));
    } else if (name == "drawing" || name == "pict" || name == "object") {
      if (auto converted = convert_drawing(*element, collector); !converted) return converted;
    } else if (name == "fldChar") {
      auto type = package::attr(*element, w_ns, "fldCharType");
      // A fldChar without a type, or with a type other than the three below, is ignored.
      if (!type) continue;
      if (*type == "begin") {
        collector.begin_field();
      } else if (*type == "separate") {
        collector.separate_field();
      } else if (*type == "end") {
        collector.end_field();
      }
    } else if (name == "instrText") {
      collector.append_instruction(package::text_content(*element));
    } else if (name == "footnoteReference" || name == "endnoteReference") {
      if (auto id = package::attr(*element, w_ns, "id")) {
        // The prefix keeps footnote and endnote ids apart: footnote 3 becomes "fn3" and endnote 3
        // becomes "en3". References without an id are skipped.
        std::string prefix = name == "footnoteReference" ? "fn" : "en";
        collector.push_inline(Inline::note_ref(prefix + std::string(*id)));
      }
    }
  }
  return {};
}

// A fresh collector, sharing the context and base style, has its own field stack and segments.
// Content is gathered in isolation and then split into inlines and blocks for the caller.
Result<SplitContent> collect_nested(const XmlElement& element, const InlineCollector& outer) {
  InlineCollector nested(outer.context(), outer.base_style());
  if (auto walked = convert_run_content(element, nested); !walked) return std::unexpected(walked.error());
  return split_segments(nested.finish_inlines());
}

// The target comes from the r:id relationship when both the id and the relationship table resolve.
// Otherwise the w:anchor alone gives an in-document target.
Result<void> convert_hyperlink(const XmlElement& link, InlineCollector& collector) {
  std::optional<model::LinkTarget> target;
  const package::Relationships* relationships = collector.context().relationships;
  const auto anchor = package::attr(link, w_ns, "anchor");
  if (auto id = package::attr_ns(link, r_ns, "id"); id && relationships) {
    if (const auto* relationship = relationships->find(*id)) {
      target = make_link_target(relationship->external, relationship->target);
      // Word keeps a link's fragment apart from its target: "page.html" and the anchor "name".
      if (anchor && !anchor->empty() && target->kind != model::LinkTarget::Kind::anchor &&
          target->value.find('#') == std::string::npos) {
        // The target "page.html" with the anchor "name" becomes "page.html#name". This is skipped
        // when the target is already an anchor or already has a fragment.
        target->value += '#';
        target->value += *anchor;
      }
    }
  }
  // Any anchor attribute, even an empty one, gives an anchor target here.
  if (!target && anchor) target = model::LinkTarget{model::LinkTarget::Kind::anchor, std::string(*anchor)};
  auto content = collect_nested(link, collector);
  if (!content) return std::unexpected(content.error());
  if (target) {
    collector.push_inline(Inline::link(std::move(content->inlines), std::move(*target)));
  } else {
    // A link with no target still keeps its content, unwrapped.
    for (auto& inline_ : content->inlines) collector.push_inline(std::move(inline_));
  }
  // Blocks found inside the link follow the link inline, as their own segment.
  collector.push_blocks(std::move(content->blocks));
  return {};
}

Result<void> convert_simple_field(const XmlElement& field, InlineCollector& collector) {
  // A missing instr attribute gives an empty instruction.
  std::string_view instruction = package::attr(field, w_ns, "instr").value_or("");
  auto content = collect_nested(field, collector);
  if (!content) return std::unexpected(content.error());
  // A simple field takes the same instruction path as a complex one, with its nested content as
  // the result.
  collector.emit_field_result(instruction, std::move(content->inlines));
  collector.push_blocks(std::move(content->blocks));
  return {};
}

}  // namespace

// Walks paragraph-level content: runs, links, simple fields, bookmarks, formulas and the wrapper
// elements whose children are content. Elements not handled here, such as w:del or w:moveFrom, are
// skipped with their content.
Result<void> convert_run_content(const XmlElement& element, InlineCollector& collector) {
  for (const auto& node : element.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (is_element(*child, package::markup_compatibility_ns, "AlternateContent")) {
      const XmlElement* branch = package::resolve_markup_compatibility(*child, understood_namespaces());
      if (branch) {
        if (auto walked = convert_run_content(*branch, collector); !walked) return walked;
      }
      continue;
    }
    if (is_element(*child, m_ns, "oMathPara")) {
      std::vector<Block> blocks;
      // Each formula in the paragraph becomes its own display math block. An empty list adds
      // nothing, because push_blocks ignores it.
      for (auto& latex : math::omml_to_latex(*child)) blocks.push_back(Block::math(std::move(latex)));
      collector.push_blocks(std::move(blocks));
      continue;
    }
    if (is_element(*child, m_ns, "oMath")) {
      std::string latex = math::omml_element_to_latex(*child);
      // An inline formula whose LaTeX comes out empty adds nothing.
      if (!latex.empty()) collector.push_inline(Inline::math(std::move(latex)));
      continue;
    }
    if (!child->ns || *child->ns != w_ns) continue;
    std::string_view name = child->name;
    // A default-constructed Result<void> is success, so branches that do not assign it, such as
    // bookmarks and unknown elements, carry on with the next child.
    Result<void> walked;
    if (name == "r") {
      auto style = run_style(*child, collector);
      if (!style) return std::unexpected(style.error());
      walked = convert_run(*child, collector, *style);
    } else if (name == "hyperlink") {
      walked = convert_hyperlink(*child, collector);
    } else if (name == "fldSimple") {
      walked = convert_simple_field(*child, collector);
    } else if (name == "bookmarkStart") {
      auto bookmark = package::attr(*child, w_ns, "name");
      // Bookmarks without a name, and the one named "_GoBack", add no anchor.
      if (bookmark && *bookmark != "_GoBack") collector.push_inline(Inline::anchor(std::string(*bookmark)));
    } else if (name == "ins" || name == "moveTo" || name == "smartTag" || name == "customXml" || name == "bdo" ||
               name == "dir") {
      // These wrappers are transparent: their children are converted as if they stood here.
      walked = convert_run_content(*child, collector);
    } else if (name == "sdt") {
      // Only the structured document tag's content is converted; its properties are ignored.
      if (const XmlElement* content = package::child(*child, w_ns, "sdtContent")) {
        walked = convert_run_content(*content, collector);
      }
    }
    if (!walked) return walked;
  }
  return {};
}

}  // namespace ondrel::formats::docx
