#include "formats/backends.h"
#include "formats/odf/names.h"
#include "formats/odf/odf.h"
#include "model/plain_text.h"
#include "package/xml_query.h"

namespace ondrel::formats::odf {

using package::XmlDocument;
using package::XmlElement;

namespace {

const XmlElement* first_child(const XmlElement& parent, std::string_view ns, std::string_view name) {
  for (const auto& node : parent.children) {
    const XmlElement* element = node.element();
    if (element && is_element(*element, ns, name)) return element;
  }
  return nullptr;
}

bool manifest_is_encrypted(const XmlDocument& manifest) {
  for (const auto& node : package::descendants(manifest.root())) {
    const XmlElement* element = node.element();
    if (element && is_element(*element, manifest_ns, "encryption-data")) return true;
  }
  return false;
}

Result<std::vector<model::Block>> convert_body(const XmlElement& body, OdfContext& context) {
  if (const XmlElement* text = first_child(body, office_ns, "text")) return convert_odf_block_children(*text, context);
  if (const XmlElement* sheets = first_child(body, office_ns, "spreadsheet")) {
    return convert_odf_sheets(*sheets, context);
  }
  if (const XmlElement* slides = first_child(body, office_ns, "presentation")) {
    return convert_presentation_body(*slides, context);
  }
  return std::unexpected(
      malformed_in_part("content.xml", "no recognized office body (text, spreadsheet, or presentation)"));
}

bool has_visible_inline(const std::vector<model::Inline>& inlines) {
  for (const auto& item : inlines) {
    if (!model::inline_is_blank(item)) return true;
  }
  return false;
}

// The blocks one slide frame contributes, read from its children in order.
Result<std::vector<model::Block>> frame_blocks(const XmlElement& frame, OdfContext& context) {
  std::vector<model::Block> blocks;
  for (const auto& node : frame.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (is_element(*child, table_ns, "table")) {
      auto table = convert_odf_table(*child, context);
      if (!table) return std::unexpected(table.error());
      for (auto& block : *table) blocks.push_back(std::move(block));
    } else if (is_element(*child, draw_ns, "object")) {
      auto latex = convert_odf_object(*child, context);
      if (!latex) return std::unexpected(latex.error());
      if (*latex) {
        blocks.push_back(model::Block::math(std::move(**latex)));
        break;
      }
    } else if (is_element(*child, draw_ns, "image")) {
      std::vector<model::Inline> inlines;
      std::vector<model::Block> extra;
      if (auto converted = convert_odf_frame(frame, context, inlines, extra); !converted) {
        return std::unexpected(converted.error());
      }
      if (has_visible_inline(inlines)) blocks.push_back(model::Block::paragraph(std::move(inlines)));
      for (auto& block : extra) blocks.push_back(std::move(block));
      break;
    } else if (is_element(*child, draw_ns, "text-box")) {
      auto text = convert_odf_block_children(*child, context);
      if (!text) return std::unexpected(text.error());
      for (auto& block : *text) blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

bool is_text_shape(const XmlElement& element) {
  static constexpr std::string_view shapes[] = {"rect",    "path",    "line",      "ellipse",
                                                "polygon", "caption", "connector", "custom-shape"};
  if (!in_namespace(element, draw_ns)) return false;
  for (std::string_view name : shapes) {
    if (element.name == name) return true;
  }
  return false;
}

bool has_text_child(const XmlElement& shape) {
  for (const auto& node : shape.children) {
    const XmlElement* child = node.element();
    if (child && (is_element(*child, text_ns, "p") || is_element(*child, text_ns, "list"))) return true;
  }
  return false;
}

template <class T>
void append_all(std::vector<T>& to, std::vector<T>&& from) {
  for (auto& item : from) to.push_back(std::move(item));
}

}  // namespace

OdfContext new_odf_context(OdfStyles& styles, package::Archive& archive, AssetStore& assets) {
  return OdfContext{styles, archive, assets, {}, {}, {}, {}, {}, {}};
}

Result<model::Document> read_odf(ByteView bytes) {
  auto archive = package::open_archive(bytes);
  if (!archive) return std::unexpected(archive.error());

  auto manifest = package::parse_optional_part(*archive, "META-INF/manifest.xml");
  if (!manifest) return std::unexpected(manifest.error());
  if (*manifest && manifest_is_encrypted(**manifest)) return std::unexpected(ConvertError(Encrypted{}));

  auto styles_part = package::parse_optional_part(*archive, "styles.xml");
  if (!styles_part) return std::unexpected(styles_part.error());
  auto content = package::parse_required_part(*archive, "content.xml");
  if (!content) return std::unexpected(content.error());

  OdfStyles styles;
  if (*styles_part) read_odf_styles(styles, (*styles_part)->root());
  read_odf_styles(styles, content->root());

  const XmlElement* root = first_child(content->root(), office_ns, "document-content");
  const XmlElement* body = root ? first_child(*root, office_ns, "body") : nullptr;
  if (!body) return std::unexpected(malformed_in_part("content.xml", "no office:body"));

  AssetStore assets;
  OdfContext context = new_odf_context(styles, *archive, assets);
  auto blocks = convert_body(*body, context);
  if (!blocks) return std::unexpected(blocks.error());

  model::Document document;
  document.blocks = std::move(*blocks);
  document.notes = std::move(context.notes);
  document.assets = assets.take_assets();
  return document;
}

Result<std::vector<model::Block>> convert_presentation_body(const XmlElement& presentation, OdfContext& context) {
  std::vector<model::Block> out;
  for (const auto& node : presentation.children) {
    const XmlElement* page = node.element();
    if (!page || !is_element(*page, draw_ns, "page")) continue;
    std::vector<model::Block> titles;
    std::vector<model::Block> body;
    std::vector<model::Block> notes;
    if (auto converted = convert_draw_page(*page, context, titles, body, notes); !converted) {
      return std::unexpected(converted.error());
    }
    append_all(out, std::move(titles));
    append_all(out, std::move(body));
    if (!notes.empty()) out.push_back(model::Block::block_quote(std::move(notes)));
  }
  return out;
}

Result<void> convert_draw_page(const XmlElement& page, OdfContext& context, std::vector<model::Block>& titles,
                               std::vector<model::Block>& body, std::vector<model::Block>& notes) {
  for (const auto& node : page.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (is_element(*child, presentation_ns, "notes")) {
      for (const auto& inner : package::descendants(*child)) {
        const XmlElement* frame = inner.element();
        if (!frame || !is_element(*frame, draw_ns, "frame")) continue;
        const XmlElement* text_box = package::child(*frame, draw_ns, "text-box");
        if (!text_box) continue;
        auto blocks = convert_odf_block_children(*text_box, context);
        if (!blocks) return std::unexpected(blocks.error());
        append_all(notes, std::move(*blocks));
      }
    } else if (is_element(*child, draw_ns, "g")) {
      if (auto group = convert_draw_page(*child, context, titles, body, notes); !group) return group;
    } else if (is_element(*child, draw_ns, "frame")) {
      std::string_view kind = package::attr(*child, presentation_ns, "class").value_or("");
      if (kind == "date-time" || kind == "page-number" || kind == "footer" || kind == "header") continue;
      auto blocks = frame_blocks(*child, context);
      if (!blocks) return std::unexpected(blocks.error());
      if (kind == "title") {
        title_frame_heading(std::move(*blocks), titles);
      } else {
        append_all(body, std::move(*blocks));
      }
    } else if (is_text_shape(*child)) {
      if (!has_text_child(*child)) continue;
      auto blocks = convert_odf_block_children(*child, context);
      if (!blocks) return std::unexpected(blocks.error());
      append_all(body, std::move(*blocks));
    }
  }
  return {};
}

void title_frame_heading(std::vector<model::Block> blocks, std::vector<model::Block>& titles) {
  std::vector<model::Inline> gathered;
  bool first = true;
  for (auto& block : blocks) {
    auto* paragraph = block.get_if<model::Block::Paragraph>();
    if (!paragraph || !has_visible_inline(paragraph->content)) continue;
    if (!first) gathered.push_back(model::Inline::line_break());
    first = false;
    append_all(gathered, std::move(paragraph->content));
  }
  if (!has_visible_inline(gathered)) return;
  std::string anchor;
  model::append_plain_text(gathered, anchor);
  titles.push_back(model::Block::heading(2, std::move(gathered), std::move(anchor)));
}

std::vector<const XmlElement*> collect_odf_tables(const XmlElement& parent) {
  std::vector<const XmlElement*> tables;
  for (const auto& node : parent.children) {
    const XmlElement* element = node.element();
    if (element && is_element(*element, table_ns, "table")) tables.push_back(element);
  }
  return tables;
}

}  // namespace ondrel::formats::odf

namespace ondrel {

Result<model::Document> read_odf(ByteView bytes) { return formats::odf::read_odf(bytes); }

}  // namespace ondrel
