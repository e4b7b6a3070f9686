/*
 * Converts the inline content of ODF paragraphs into model inlines: styled text runs, spaces,
 * breaks, spans, links, notes, bookmarks and frames. convert_odf_inlines walks an element's
 * children with resolved text properties, and each span overlays its own style on the inherited
 * one. Block content met inline, such as a text box, goes to a separate block list that callers
 * emit after the paragraph. Notes are appended to the context's note list and images to its
 * assets. Formulas read from embedded parts are cached per resolved path in the context.
 */
#include <algorithm>

#include <fmt/format.h>

#include "formats/math/mathml.h"
#include "formats/odf/names.h"
#include "formats/odf/odf.h"
#include "model/plain_text.h"
#include "package/part_reference.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"
#include "shared/uri.h"

namespace ondrel::formats::odf {

using package::XmlElement;

namespace {

constexpr std::uint64_t max_space_run = 20;

// A missing or unparseable c counts as one space, and counts are capped: c="100" gives 20 spaces,
// while c="0" gives an empty text inline.
std::uint64_t space_count(const XmlElement& element) {
  auto text = package::attr(element, text_ns, "c");
  if (!text) return 1;
  auto count = parse_odf_unsigned(*text);
  return std::min(count.value_or(1), max_space_run);
}

// Only properties the span sets replace the inherited ones. A span that sets bold inside an italic
// paragraph therefore gives bold italic.
OdfTextProps overlay(const OdfTextProps& base, const OdfTextProps& span) {
  OdfTextProps out = base;
  if (span.bold) out.bold = span.bold;
  if (span.italic) out.italic = span.italic;
  if (span.strike) out.strike = span.strike;
  if (span.code) out.code = span.code;
  return out;
}

// A leading # marks a reference within the document, which becomes a percent-decoded anchor; an
// empty name gives no link. Any other href is external when it has a URI scheme and relative
// otherwise.
std::optional<model::LinkTarget> link_target(std::string_view href) {
  if (href.empty()) return std::nullopt;
  if (href.starts_with('#')) {
    std::string_view name = href.substr(1);
    // Internal references read "name|kind" (outline, sequence, table...); the kind is ours to drop.
    name = name.substr(0, name.find('|'));
    std::string value = package::percent_decode(name);
    if (value.empty()) return std::nullopt;
    return model::LinkTarget{model::LinkTarget::Kind::anchor, std::move(value)};
  }
  auto kind = has_uri_scheme(href) ? model::LinkTarget::Kind::external : model::LinkTarget::Kind::relative;
  return model::LinkTarget{kind, std::string(href)};
}

// Children are converted first. They are wrapped in a link only when the href yields a target and
// at least one child is not blank. Otherwise they are appended unwrapped, so the link text is
// never lost.
Result<void> convert_link(const XmlElement& link, OdfContext& context, const OdfTextProps& props,
                          std::vector<model::Inline>& inlines, std::vector<model::Block>& blocks) {
  std::string_view href = package::attr(link, xlink_ns, "href").value_or("");
  std::vector<model::Inline> content;
  if (auto converted = convert_odf_inlines(link, context, props, content, blocks); !converted) return converted;
  auto target = link_target(href);
  bool visible = std::any_of(content.begin(), content.end(), [](const auto& i) { return !model::inline_is_blank(i); });
  if (target && visible) {
    inlines.push_back(model::Inline::link(std::move(content), std::move(*target)));
  } else {
    for (auto& item : content) inlines.push_back(std::move(item));
  }
  return {};
}

// A note without text:id is named odt followed by the number of notes collected so far. A
// note-class that is not endnote, or is missing, gives a footnote. The body becomes the note's
// blocks, and only a reference is left inline.
Result<void> convert_note(const XmlElement& note, OdfContext& context, std::vector<model::Inline>& inlines) {
  std::string id;
  if (auto given = package::attr(note, text_ns, "id")) {
    id = std::string(*given);
  } else {
    id = fmt::format("odt{}", context.notes.size());
  }
  auto kind = package::attr(note, text_ns, "note-class") == std::optional<std::string_view>("endnote")
                  ? model::NoteKind::endnote
                  : model::NoteKind::footnote;
  std::vector<model::Block> blocks;
  if (const XmlElement* body = package::child(note, text_ns, "note-body")) {
    auto converted = convert_odf_block_children(*body, context);
    if (!converted) return std::unexpected(converted.error());
    blocks = std::move(*converted);
  }
  context.notes.push_back(model::Note{id, kind, std::move(blocks)});
  inlines.push_back(model::Inline::note_ref(std::move(id)));
  return {};
}

// Dispatches on the local name within the text namespace. A tab becomes a single space, and
// bookmarks become anchors only when they carry a name.
Result<void> convert_text_element(const XmlElement& element, OdfContext& context, const OdfTextProps& props,
                                  std::vector<model::Inline>& inlines, std::vector<model::Block>& blocks) {
  std::string_view name = element.name;
  if (name == "s") {
    inlines.push_back(model::Inline::text(std::string(space_count(element), ' ')));
  } else if (name == "tab") {
    inlines.push_back(model::Inline::text(" "));
  } else if (name == "line-break") {
    inlines.push_back(model::Inline::line_break());
  } else if (name == "span") {
    OdfTextProps span_props = props;
    if (auto style = package::attr(element, text_ns, "style-name")) {
      auto resolved = resolve_odf_style(context.styles, "text", *style);
      if (!resolved) return std::unexpected(resolved.error());
      span_props = overlay(props, *resolved);
    }
    return convert_odf_inlines(element, context, span_props, inlines, blocks);
  } else if (name == "a") {
    return convert_link(element, context, props, inlines, blocks);
  } else if (name == "note") {
    return convert_note(element, context, inlines);
  } else if (name == "bookmark" || name == "bookmark-start") {
    if (auto bookmark = package::attr(element, text_ns, "name")) inlines.push_back(model::Inline::anchor(std::string(*bookmark)));
  } else if (name == "bookmark-end" || name == "tracked-changes" || name == "soft-page-break") {
    // Nothing visible: the end of a range, deleted text kept for review, a layout hint.
  } else {
    // Fields, ruby, meta and the like show their current text.
    return convert_odf_inlines(element, context, props, inlines, blocks);
  }
  return {};
}

// svg:title is preferred over svg:desc, and the first found anywhere in the frame is trimmed and
// cleaned. A frame with neither gives empty alt text.
std::string frame_alt_text(const XmlElement& frame) {
  const XmlElement* source = package::find_descendant(frame, svg_ns, "title");
  if (!source) source = package::find_descendant(frame, svg_ns, "desc");
  if (!source) return {};
  return clean_text(utf8::trim_white_space(package::text_content(*source)));
}

// With no href, a placeholder is used. An href with a URI scheme becomes an external source.
// Otherwise the href is resolved against content.xml, read from the archive and stored as an
// asset. Unresolvable or missing parts are logged and fall back to the placeholder, while archive
// read errors are returned.
Result<void> convert_frame_image(const XmlElement& frame, OdfContext& context, std::vector<model::Inline>& inlines) {
  std::string alt = frame_alt_text(frame);
  // Adds nothing when alt is empty, so an image with neither data nor alt text leaves no trace.
  auto unavailable = [&] {
    if (!alt.empty()) inlines.push_back(model::Inline::image(std::move(alt), model::ImageSource::unavailable()));
  };
  const XmlElement* image = package::find_descendant(frame, draw_ns, "image");
  std::string_view href = image ? package::attr(*image, xlink_ns, "href").value_or("") : std::string_view();
  if (href.empty()) {
    unavailable();
    return {};
  }
  if (has_uri_scheme(href)) {
    inlines.push_back(model::Inline::image(std::move(alt), model::ImageSource::external(std::string(href))));
    return {};
  }
  auto resolved = package::resolve_part_reference("content.xml", href);
  if (!resolved) {
    log::warn(text_log_target, "skipping unresolvable image reference {}: {}", href, resolved.error());
    unavailable();
    return {};
  }
  auto bytes = package::read_optional_part(context.archive, resolved->path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) {
    log::warn(text_log_target, "image part {} is missing", resolved->path);
    unavailable();
    return {};
  }
  auto id = context.assets.add_asset(std::string(media_type_from_name(resolved->path)), resolved->path, ByteView(***bytes));
  if (!id) return std::unexpected(id.error());
  inlines.push_back(model::Inline::image(std::move(alt), model::ImageSource::asset(*id)));
  return {};
}

std::optional<std::string> non_empty_or_none(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

// Properties left unset count as off.
model::Style resolve_flags(const OdfTextProps& props) {
  return model::Style{props.bold.value_or(false), props.italic.value_or(false), props.strike.value_or(false),
                      props.code.value_or(false)};
}

// A paragraph without style-name passes an empty name to resolve_odf_style.
Result<OdfTextProps> resolve_paragraph_props(const XmlElement& element, OdfContext& context) {
  return resolve_odf_style(context.styles, "paragraph", package::attr(element, text_ns, "style-name").value_or(""));
}

Result<ParagraphContent> convert_odf_paragraph_inlines(const XmlElement& element, OdfContext& context) {
  auto props = resolve_paragraph_props(element, context);
  if (!props) return std::unexpected(props.error());
  ParagraphContent content;
  if (auto converted = convert_odf_inlines(element, context, *props, content.inlines, content.extra_blocks);
      !converted) {
    return std::unexpected(converted.error());
  }
  return content;
}

// Text nodes are cleaned and their whitespace collapsed, and empty results are dropped.
// Annotations are skipped. Elements outside the handled namespaces are walked through so their
// text survives. The first failure stops the walk and is returned.
Result<void> convert_odf_inlines(const XmlElement& element, OdfContext& context, const OdfTextProps& props,
                                 std::vector<model::Inline>& inlines, std::vector<model::Block>& blocks) {
  model::Style style = resolve_flags(props);
  for (const auto& node : element.children) {
    if (node.is_text()) {
      std::string text = collapse_whitespace(clean_text(node.text()));
      if (!text.empty()) inlines.push_back(model::Inline::text(std::move(text), style));
      continue;
    }
    const XmlElement& child = *node.element();
    Result<void> converted;
    if (in_namespace(child, text_ns)) {
      converted = convert_text_element(child, context, props, inlines, blocks);
    } else if (is_element(child, office_ns, "annotation")) {
      continue;
    } else if (is_element(child, draw_ns, "frame")) {
      converted = convert_odf_frame(child, context, inlines, blocks);
    } else {
      converted = convert_odf_inlines(child, context, props, inlines, blocks);
    }
    if (!converted) return converted;
  }
  return {};
}

// A text box's blocks go to the block list rather than inline. An object becomes inline math when
// it yields LaTeX. An object with no formula falls through to image handling, as does any other
// frame.
Result<void> convert_odf_frame(const XmlElement& frame, OdfContext& context, std::vector<model::Inline>& inlines,
                               std::vector<model::Block>& blocks) {
  if (const XmlElement* text_box = package::child(frame, draw_ns, "text-box")) {
    auto converted = convert_odf_block_children(*text_box, context);
    if (!converted) return std::unexpected(converted.error());
    for (auto& block : *converted) blocks.push_back(std::move(block));
    return {};
  }
  if (const XmlElement* object = package::child(frame, draw_ns, "object")) {
    auto latex = convert_odf_object(*object, context);
    if (!latex) return std::unexpected(latex.error());
    if (*latex) {
      inlines.push_back(model::Inline::math(std::move(**latex)));
      return {};
    }
  }
  return convert_frame_image(frame, context, inlines);
}

Result<std::optional<std::string>> convert_odf_object(const XmlElement& object, OdfContext& context) {
  if (const XmlElement* math = package::child(object, mathml_ns, "math")) {
    return non_empty_or_none(math::mathml_object_to_latex(*math));
  }
  std::string_view href = package::attr(object, xlink_ns, "href").value_or("");
  if (href.empty() || has_uri_scheme(href)) return std::nullopt;
  std::string reference = fmt::format("{}/content.xml", href);
  auto resolved = package::resolve_part_reference("content.xml", reference);
  if (!resolved) {
    log::warn(text_log_target, "skipping unresolvable object reference {}: {}", href, resolved.error());
    return std::nullopt;
  }
  if (auto known = context.object_formulas.find(resolved->path); known != context.object_formulas.end()) {
    return known->second;
  }
  auto parsed = package::parse_optional_part(context.archive, resolved->path);
  if (!parsed) return std::unexpected(parsed.error());
  std::optional<std::string> latex;
  if (*parsed) {
    if (const XmlElement* math = package::find_descendant((*parsed)->root(), mathml_ns, "math")) {
      latex = non_empty_or_none(math::mathml_object_to_latex(*math));
    }
  }
  context.object_formulas.emplace(resolved->path, latex);
  return latex;
}

}  // namespace ondrel::formats::odf
