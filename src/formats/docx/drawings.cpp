// Drawings in a run: text boxes (their paragraphs, once), charts (a data table), SmartArt
// diagrams (a bullet list), embedded objects and pictures (one image inline).

#include "formats/docx/context.h"
#include "formats/docx/names.h"
#include "formats/drawingml/chart.h"
#include "formats/drawingml/diagram.h"
#include "package/markup_compat.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::docx {

using model::Block;
using model::Inline;
using package::XmlElement;

namespace {

// w:txbxContent below the drawing in document order, not entering mc:Fallback (the VML copy
// of a shape already seen in its mc:Choice) nor a text box already collected.
std::vector<const XmlElement*> collect_text_boxes(const XmlElement& drawing) {
  // Depth-first with an explicit stack of child ranges, so deeply nested shapes need no recursion.
  std::vector<const XmlElement*> found;
  std::vector<std::pair<const package::XmlNode*, const package::XmlNode*>> stack;
  stack.emplace_back(drawing.children.begin(), drawing.children.end());
  while (!stack.empty()) {
    auto& [next, end] = stack.back();
    if (next == end) {
      stack.pop_back();
      continue;
    }
    // The cursor advances before descending, so the walk resumes at the next sibling when the
    // child range is popped.
    const XmlElement* element = (next++)->element();
    if (!element) continue;
    if (is_element(*element, package::markup_compatibility_ns, "Fallback")) continue;
    // A found text box is not entered: boxes nested in it are converted along with it, not
    // collected twice.
    if (is_element(*element, w_ns, "txbxContent")) {
      found.push_back(element);
      continue;
    }
    stack.emplace_back(element->children.begin(), element->children.end());
  }
  return found;
}

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// The parsed part a relationship names; none when absent, external, missing or corrupt.
Result<std::optional<package::XmlDocument>> related_part(const DocxContext& context, std::string_view id,
                                                         std::string_view what) {
  // Without relationships there is nothing to resolve, so the result is none.
  if (!context.relationships) return std::optional<package::XmlDocument>{};
  auto resolved = package::resolve_relationship_target(context.state->archive, *context.relationships,
                                                       context.part_name, id);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return std::optional<package::XmlDocument>{};
  auto parsed = package::parse_xml((*resolved)->bytes);
  if (!parsed) {
    // Only resource limits and resolution failures propagate; any other parse failure is logged
    // and skipped, so a corrupt chart or diagram does not fail the document.
    if (parsed.error().is<ResourceLimit>()) return std::unexpected(parsed.error());
    log::warn(content_log_target, "skipping corrupt {} part {}: {}", what, (*resolved)->name, parsed.error().message());
    return std::optional<package::XmlDocument>{};
  }
  return std::optional<package::XmlDocument>{std::move(*parsed)};
}

Result<void> convert_object(const XmlElement& object, const std::string& alt, InlineCollector& collector) {
  const DocxContext& context = collector.context();
  std::string prog_id(package::attr(object, o_ns, "ProgID").value_or("object"));
  // Blank alt text is replaced by the ProgID, or by "Embedded object: object" when the ProgID is
  // missing.
  std::string text = blank(alt) ? "Embedded object: " + prog_id : alt;
  model::ImageSource source = model::ImageSource::unavailable();
  if (auto id = package::attr_ns(object, r_ns, "id"); id && context.relationships) {
    auto found = object_from_relationship(*context.relationships, *id, context.part_name, context.state->archive,
                                          context.state->assets);
    if (!found) return std::unexpected(found.error());
    source = std::move(*found);
  }
  collector.push_inline(Inline::image(std::move(text), std::move(source)));
  return {};
}

}  // namespace

Result<void> convert_drawing(const XmlElement& drawing, InlineCollector& collector) {
  const DocxContext& context = collector.context();
  // Text boxes take precedence over everything else in the drawing: all of them go into one blocks
  // segment, each converted at one more container depth, and any picture or alt text is ignored.
  if (auto boxes = collect_text_boxes(drawing); !boxes.empty()) {
    std::vector<Block> blocks;
    for (const XmlElement* box : boxes) {
      auto converted = convert_body(*box, context);
      if (!converted) return std::unexpected(converted.error());
      for (auto& block : *converted) blocks.push_back(std::move(block));
    }
    collector.push_blocks(std::move(blocks));
    return {};
  }

  std::string alt;
  if (const XmlElement* doc_pr = package::find_descendant(drawing, wp_ns, "docPr")) {
    alt = clean_text(package::attr_unqualified(*doc_pr, "descr").value_or(""));
  }

  // Once a chart or diagram has a relationship id, the drawing ends here even if the part is
  // missing or corrupt; there is no fallback to a picture.
  if (const XmlElement* chart = package::find_descendant(drawing, c_ns, "chart")) {
    if (auto id = package::attr_ns(*chart, r_ns, "id")) {
      auto part = related_part(context, *id, "chart");
      if (!part) return std::unexpected(part.error());
      if (*part) {
        if (const XmlElement* root = (*part)->document_element()) collector.push_blocks(drawingml::read_chart_part(*root));
      }
      return {};
    }
  }
  if (const XmlElement* rel_ids = package::find_descendant(drawing, dgm_ns, "relIds")) {
    if (auto id = package::attr_ns(*rel_ids, r_ns, "dm")) {
      auto part = related_part(context, *id, "diagram");
      if (!part) return std::unexpected(part.error());
      if (*part) {
        if (const XmlElement* root = (*part)->document_element()) {
          collector.push_blocks(drawingml::read_diagram_text(*root));
        }
      }
      return {};
    }
  }
  if (const XmlElement* object = package::find_descendant(drawing, o_ns, "OLEObject")) {
    return convert_object(*object, alt, collector);
  }

  std::optional<std::string_view> picture_id;
  if (const XmlElement* blip = package::find_descendant(drawing, a_ns, "blip")) {
    // The embedded image is preferred over a linked one; a VML imagedata id is tried only when no
    // DrawingML blip gave an id.
    picture_id = package::attr_ns(*blip, r_ns, "embed");
    if (!picture_id) picture_id = package::attr_ns(*blip, r_ns, "link");
  }
  if (!picture_id) {
    if (const XmlElement* imagedata = package::find_descendant(drawing, v_ns, "imagedata")) {
      picture_id = package::attr_ns(*imagedata, r_ns, "id");
    }
  }
  model::ImageSource source = model::ImageSource::unavailable();
  if (picture_id && context.relationships) {
    auto found = image_from_relationship(*context.relationships, *picture_id, context.part_name,
                                         context.state->archive, context.state->assets);
    if (!found) return std::unexpected(found.error());
    source = std::move(*found);
  }
  // A drawing with neither a usable image nor alt text leaves nothing. Otherwise an image inline
  // is kept even with an unavailable source, so the alt text survives.
  if (source.kind() == model::ImageSource::Kind::unavailable && blank(alt)) return {};
  collector.push_inline(Inline::image(std::move(alt), std::move(source)));
  return {};
}

}  // namespace ondrel::formats::docx
