/*
 * Converts a slide's shape tree into blocks by walking its children in document order and
 * dispatching on each presentation element: text shapes and connectors, pictures, group shapes and
 * graphic frames. Markup-compatibility wrappers and groups are walked recursively with a depth
 * counter raised in a copied context, and the walk stops at max_shape_depth with a warning. Title
 * placeholders become one level-2 heading, date, footer and slide number placeholders are dropped,
 * and other text bodies go to convert_text_body. The first failing conversion ends the walk and
 * returns its error; blocks already appended stay.
 */
#include <algorithm>

#include "formats/pptx/context.h"
#include "formats/pptx/names.h"
#include "model/plain_text.h"
#include "package/markup_compat.h"
#include "package/xml_query.h"
#include "shared/blockstyle.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::pptx {

using model::Block;
using model::Inline;
using package::XmlElement;

namespace {

// Elements without a namespace never match.
bool is_p(const XmlElement& element, std::string_view name) {
  return element.ns && *element.ns == p_ns && element.name == name;
}

// Namespaces a Choice may require and still be taken; the static array keeps the returned span
// valid after return. In the reader test a Choice needing an unknown namespace leads to the
// Fallback.
std::span<const std::string_view> understood_namespaces() {
  static constexpr std::string_view namespaces[] = {p_ns, a_ns, r_ns, package::markup_compatibility_ns, a14_ns};
  return namespaces;
}

// Every paragraph of a title placeholder in one level-2 heading, emphasis the title style
// implies removed.
void convert_title(const XmlElement& body, const SlideContext& context, const PlaceholderRef& placeholder,
                   std::vector<Block>& blocks) {
  // The shape's own lstStyle feeds into each paragraph's inherited properties.
  ListStyle shape_style = read_list_style(package::child(body, a_ns, "lstStyle"));
  std::vector<Inline> heading;
  for (const auto& node : body.children) {
    const XmlElement* paragraph = node.element();
    if (!paragraph || !paragraph->ns || *paragraph->ns != a_ns || paragraph->name != "p") continue;
    // Flags are what the inherited title style and the paragraph's pPr imply; clear_emphasis
    // strips them from the runs, so a bold master title style does not turn the heading into
    // strong text while a run's own italic stays.
    model::Style flags = paragraph_style(paragraph_props(*paragraph, context, placeholder, shape_style));
    std::vector<Inline> inlines = convert_text_runs(*paragraph, context, flags);
    bool blank = std::all_of(inlines.begin(), inlines.end(), [](const Inline& i) { return model::inline_is_blank(i); });
    if (blank) continue;
    clear_emphasis(inlines, flags);
    // Paragraphs are joined by a line break; in the reader test First and Second come out as the
    // single heading line "First Second".
    if (!heading.empty()) heading.push_back(Inline::line_break());
    for (auto& inline_ : inlines) heading.push_back(std::move(inline_));
  }
  bool any = std::any_of(heading.begin(), heading.end(), [](const Inline& i) { return !model::inline_is_blank(i); });
  // A title whose paragraphs are all blank adds nothing, so an empty title placeholder yields no
  // heading.
  if (!any) return;
  std::string anchor = model::inlines_plain_text(heading);
  blocks.push_back(Block::heading(2, std::move(heading), std::move(anchor)));
}

Result<void> convert_text_shape(const XmlElement& shape, const SlideContext& context, std::vector<Block>& blocks) {
  auto placeholder = placeholder_of(shape);
  // These placeholders are dropped before their body is looked at.
  if (placeholder && (placeholder->type == "dt" || placeholder->type == "ftr" || placeholder->type == "sldNum")) {
    return {};
  }
  const XmlElement* body = package::child(shape, p_ns, "txBody");
  // A shape without a txBody produces nothing.
  if (!body) return {};
  if (placeholder && is_title_type(placeholder->type)) {
    convert_title(*body, context, *placeholder, blocks);
    return {};
  }
  // Other placeholders pass the placeholder on so list and run properties inherit from layout and
  // master.
  return convert_text_body(*body, context, placeholder, blocks);
}

Result<void> convert_picture(const XmlElement& picture, const SlideContext& context, std::vector<Block>& blocks) {
  std::string alt;
  if (const XmlElement* props = package::find_descendant(picture, p_ns, "cNvPr")) {
    if (auto descr = package::attr(*props, p_ns, "descr")) alt = clean_text(*descr);
  }
  std::optional<std::string_view> id;
  if (const XmlElement* blip = package::find_descendant(picture, a_ns, "blip")) {
    // r:embed is preferred; r:link is tried only when embed is absent.
    id = package::attr_ns(*blip, r_ns, "embed");
    if (!id) id = package::attr_ns(*blip, r_ns, "link");
  }
  model::ImageSource source = model::ImageSource::unavailable();
  // Without a relationship id, or without relationships for the part, the source stays
  // unavailable.
  if (id && context.relationships) {
    auto found = image_from_relationship(*context.relationships, *id, context.part_name, context.state->archive,
                                         context.state->assets);
    // A lookup error aborts the slide; a relationship id with no entry is not one, as the reader
    // test's rIdGone picture still comes out.
    if (!found) return std::unexpected(found.error());
    source = std::move(*found);
  }
  // An unavailable image with blank alt text is dropped; with alt text it stays, carrying the
  // description.
  if (source.kind() == model::ImageSource::Kind::unavailable && utf8::trim_white_space(alt).empty()) return {};
  std::vector<Inline> content;
  content.push_back(Inline::image(std::move(alt), std::move(source)));
  blocks.push_back(Block::paragraph(std::move(content)));
  return {};
}

}  // namespace

Result<void> walk_shape_tree(const XmlElement& tree, const SlideContext& context, std::vector<Block>& blocks) {
  // Depth counts nested groups and alternate-content branches; anything below the cap is skipped
  // with a warning, not an error.
  if (context.depth >= max_shape_depth) {
    log::warn(log_target, "skipping shapes nested deeper than {} levels in {}", max_shape_depth, context.part_name);
    return {};
  }
  // Only nested walks get the raised depth; shapes at this level are converted with the caller's
  // context.
  SlideContext inner = context;
  ++inner.depth;
  for (const auto& node : tree.children) {
    const XmlElement* element = node.element();
    if (!element || !element->ns) continue;
    if (*element->ns == package::markup_compatibility_ns && element->name == "AlternateContent") {
      // A null branch means no Choice or Fallback applies, and the wrapper adds nothing.
      if (const XmlElement* branch = package::resolve_markup_compatibility(*element, understood_namespaces())) {
        if (auto walked = walk_shape_tree(*branch, inner, blocks); !walked) return walked;
      }
      continue;
    }
    // A default-constructed Result<void> is success, so unrecognised children such as the group's
    // own properties are skipped.
    Result<void> step;
    if (is_p(*element, "sp") || is_p(*element, "cxnSp")) {
      step = convert_text_shape(*element, context, blocks);
    } else if (is_p(*element, "pic")) {
      step = convert_picture(*element, context, blocks);
    } else if (is_p(*element, "grpSp")) {
      step = walk_shape_tree(*element, inner, blocks);
    } else if (is_p(*element, "graphicFrame")) {
      step = convert_graphic_frame(*element, context, blocks);
    }
    if (!step) return step;
  }
  return {};
}

}  // namespace ondrel::formats::pptx
