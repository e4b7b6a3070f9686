/*
 * Converts a DOCX package into a model::Document. read_docx opens the zip archive, reads the
 * package relationships, finds the main part and reads that part's relationships. It then resolves
 * and parses the optional styles and numbering parts; styles come first because numbering
 * resolution reads numbering-style links from them. Next it converts w:body with a ConversionState
 * built from the archive, styles and numbering. The same state is then used for the footnote and
 * endnote parts, each read with its own relationships, before the collected assets are taken. The
 * first error at any step is returned.
 */
#include <optional>

#include "formats/backends.h"
#include "formats/docx/context.h"
#include "formats/docx/docx.h"
#include "formats/docx/names.h"
#include "package/main_part.h"
#include "package/archive.h"
#include "package/ole.h"
#include "package/part_reference.h"
#include "package/relationships.h"
#include "package/xml_query.h"
#include "shared/core/log.h"

namespace ondrel::formats::docx {

using package::XmlDocument;
using package::XmlElement;

namespace {

constexpr std::string_view rel_prefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds a full relationship type URI from its last segment, e.g. "styles" gives rel_prefix +
// "styles".
std::string rel_type(std::string_view last_word) { return std::string(rel_prefix) + std::string(last_word); }

// Scans the children of document.root() for a w-namespace element with the given local name; null
// when there is none.
const XmlElement* top_level(const XmlDocument& document, std::string_view name) {
  for (const auto& node : document.root().children) {
    const XmlElement* element = node.element();
    if (element && is_element(*element, w_ns, name)) return element;
  }
  return nullptr;
}

// Takes the target from the first relationship of the type that relationship_by_type finds, or
// default_name if there is none, and resolves it against main_part, so "styles.xml" beside
// "/doc/main.xml" becomes doc/styles.xml. If the target does not resolve, it warns and resolves
// default_name instead; if that also fails, the raw default name is returned.
std::string resolve_related_part(const package::Relationships& relationships, std::string_view main_part,
                                 std::string_view type_word, std::string_view default_name) {
  const package::Relationship* relationship = package::relationship_by_type(relationships, rel_type(type_word));
  std::string target = relationship ? relationship->target : std::string(default_name);
  auto resolved = package::resolve_part_reference(main_part, target);
  if (resolved) return resolved->path;
  log::warn(log_target, "skipping unresolvable related-part target {}: {}", target, resolved.error());
  auto fallback = package::resolve_part_reference(main_part, default_name);
  if (fallback) return fallback->path;
  return std::string(default_name);
}

// root and element are the part's top-level element name and each note element's name; prefix is
// put before the note's id.
struct NoteKindInfo {
  model::NoteKind kind;
  std::string_view root;
  std::string_view element;
  std::string_view prefix;
};

// A missing part or a missing root element gives no notes and no error. The part's own
// relationships are loaded so links inside notes resolve against the notes part, and conversion
// shares state with the body.
Result<void> read_notes(const NoteKindInfo& info, const std::string& part_name, ConversionState& state,
                        std::vector<model::Note>& notes) {
  auto parsed = package::parse_optional_part(state.archive, part_name);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return {};
  const XmlElement* root = top_level(**parsed, info.root);
  if (!root) return {};
  auto relationships = package::read_relationships(state.archive, package::rels_part_path(part_name));
  if (!relationships) return std::unexpected(relationships.error());
  DocxContext context{part_name, &*relationships, &state, 0};
  for (const auto& node : root->children) {
    const XmlElement* note = node.element();
    if (!note || !is_element(*note, w_ns, info.element)) continue;
    auto type = package::attr(*note, w_ns, "type");
    // Separator and continuation notes are not content; notes without an id are skipped as well.
    if (type && (*type == "separator" || *type == "continuationSeparator" || *type == "continuationNotice")) continue;
    auto id = package::attr(*note, w_ns, "id");
    if (!id) continue;
    auto blocks = convert_body(*note, context);
    if (!blocks) return std::unexpected(blocks.error());
    // The prefix keeps ids apart across kinds: footnote 1 and endnote 1 become "fn1" and "en1".
    notes.push_back(model::Note{std::string(info.prefix) + std::string(*id), info.kind, std::move(*blocks)});
  }
  return {};
}

}  // namespace

Result<model::Document> read_docx(ByteView data) {
  auto archive = package::open_archive(data);
  if (!archive) {
    // When the data is not a zip archive, an OLE container (such as an encrypted package) gets its
    // own error from check_ole_container; any other input gets the archive error.
    if (auto ole = package::check_ole_container(data); !ole) return std::unexpected(ole.error());
    return std::unexpected(archive.error());
  }
  auto package_relationships = package::read_relationships(*archive, "_rels/.rels");
  if (!package_relationships) return std::unexpected(package_relationships.error());

  auto found_main = package::find_main_part(*archive, *package_relationships, {"wordprocessingml", "ms-word"});
  if (!found_main) return std::unexpected(found_main.error());
  // With no main part found, the default word/document.xml is used, so a package without
  // _rels/.rels relationships can still be read.
  const std::string main_part = found_main->value_or("word/document.xml");
  auto relationships = package::read_relationships(*archive, package::rels_part_path(main_part));
  if (!relationships) return std::unexpected(relationships.error());

  auto styles_part = package::parse_optional_part(
      *archive, resolve_related_part(*relationships, main_part, "styles", "styles.xml"));
  if (!styles_part) return std::unexpected(styles_part.error());
  // An absent styles part or root passes null to read_docx_styles.
  DocxStyles styles = read_docx_styles(*styles_part ? top_level(**styles_part, "styles") : nullptr);

  auto numbering_part = package::parse_optional_part(
      *archive, resolve_related_part(*relationships, main_part, "numbering", "numbering.xml"));
  if (!numbering_part) return std::unexpected(numbering_part.error());
  NumberingDefinitions numbering;
  if (*numbering_part) {
    // Without a numbering part or its root, numbering stays empty and no paragraph is treated as a
    // list item.
    if (const XmlElement* root = top_level(**numbering_part, "numbering")) numbering = read_numbering(*root, styles);
  }

  auto main = package::parse_required_part(*archive, main_part);
  if (!main) return std::unexpected(main.error());
  const XmlElement* document = top_level(*main, "document");
  const XmlElement* body = document ? package::child(*document, w_ns, "body") : nullptr;
  // The error names the part, e.g. "malformed document (word/document.xml): no document body".
  if (!body) return std::unexpected(malformed_in_part(main_part, "no document body"));

  ConversionState state{*archive, styles, numbering, {}, {}, 0};
  // Note part names are resolved now but only parsed after the body has been converted.
  std::string footnotes_part = resolve_related_part(*relationships, main_part, "footnotes", "footnotes.xml");
  std::string endnotes_part = resolve_related_part(*relationships, main_part, "endnotes", "endnotes.xml");

  model::Document result;
  DocxContext body_context{main_part, &*relationships, &state, 0};
  auto blocks = convert_body(*body, body_context);
  if (!blocks) return std::unexpected(blocks.error());
  result.blocks = std::move(*blocks);

  static constexpr NoteKindInfo footnotes{model::NoteKind::footnote, "footnotes", "footnote", "fn"};
  static constexpr NoteKindInfo endnotes{model::NoteKind::endnote, "endnotes", "endnote", "en"};
  // Footnotes then endnotes are appended to the same notes vector.
  if (auto read = read_notes(footnotes, footnotes_part, state, result.notes); !read) return std::unexpected(read.error());
  if (auto read = read_notes(endnotes, endnotes_part, state, result.notes); !read) return std::unexpected(read.error());
  // Assets are taken last so that those collected while converting notes are included.
  result.assets = state.assets.take_assets();
  return result;
}

}  // namespace ondrel::formats::docx

namespace ondrel {

Result<model::Document> read_docx(ByteView bytes) { return formats::docx::read_docx(bytes); }

}  // namespace ondrel
