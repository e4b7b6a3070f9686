/*
 * Guesses a document's format from its bytes, and maps extensions, media types and XML namespaces
 * to formats. detect_format tries signatures in turn: an RTF prefix, the OLE compound-file
 * signature, a ZIP local-header prefix, then a PDF marker near the start. An OLE file is named by
 * its root stream names. A ZIP package is named by its mimetype entry, then its package
 * relationships, then known entry names, then an OpenDocument manifest, then an EPUB container.
 * None means the format was not recognized.
 */
#include "formats/detect.h"

#include <cstring>

#include "package/archive.h"
#include "package/ole.h"
#include "package/part_reference.h"
#include "package/relationships.h"
#include "package/xml.h"
#include "package/xml_query.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel {

namespace {

using namespace package;

constexpr std::string_view office_document_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view content_types_ns = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view manifest_ns = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
constexpr std::size_t pdf_search_window = 1024;

// The root's own streams name the format; storages below it hold embedded objects (a workbook
// inside a Word document) and never decide.
std::optional<InputFormat> detect_ole(ByteView bytes) {
  // Bytes that do not open as an OLE file give none, not an error.
  auto file = OleFile::open(bytes);
  if (!file) return std::nullopt;
  struct Entry {
    std::string_view name;
    InputFormat format;
  };
  // Names compare ignoring ASCII case; both workbook stream names map to xlsx, as the xls
  // extension does below.
  static constexpr Entry entries[] = {
      {"Book", InputFormat::xlsx},  {"Workbook", InputFormat::xlsx},         {"WordDocument", InputFormat::doc},
      {"PowerPoint Document", InputFormat::ppt}, {"PP97_DUALSTORAGE", InputFormat::ppt}, {"PP40", InputFormat::ppt},
  };
  // The first root name that matches any entry decides.
  for (const std::string& name : file->root_entry_names()) {
    for (const Entry& entry : entries) {
      if (equal_ignoring_ascii_case(name, entry.name)) return entry.format;
    }
  }
  return std::nullopt;
}

// The first attribute with that local name, whatever its namespace.
std::optional<std::string_view> first_attr(const XmlElement& e, std::string_view name) { return attr_any_ns(e, name); }

// Finds a part's type in [Content_Types].xml: an Override whose PartName equals "/" plus the
// target, ignoring ASCII case, wins; otherwise a Default keyed by the extension. Example: target
// word/document.xml is compared with /word/document.xml, then with extension xml.
std::optional<std::string> content_type_of(const XmlElement& root, std::string_view target) {
  const std::string part_name = "/" + std::string(target);
  for (const auto& node : descendants(root)) {
    if (!node.is_element()) continue;
    const XmlElement& e = *node.element();
    if (e.name != "Override" || !e.ns || *e.ns != content_types_ns) continue;
    auto name = first_attr(e, "PartName");
    if (!name || !equal_ignoring_ascii_case(*name, part_name)) continue;
    if (auto type = first_attr(e, "ContentType")) return std::string(*type);
    // A matching Override without a ContentType ends this search and falls through to the Default
    // entries.
    break;
  }
  const auto dot = target.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = target.substr(dot + 1);
  for (const auto& node : descendants(root)) {
    if (!node.is_element()) continue;
    const XmlElement& e = *node.element();
    if (e.name != "Default" || !e.ns || *e.ns != content_types_ns) continue;
    auto ext = first_attr(e, "Extension");
    if (!ext || !equal_ignoring_ascii_case(*ext, extension)) continue;
    if (auto type = first_attr(e, "ContentType")) return std::string(*type);
    return std::nullopt;
  }
  return std::nullopt;
}

// Step 2 of the ZIP detection: the main part named by the package relationships. The outer
// optional is set when this step's answer is final (the inner one may still be none).
std::optional<std::optional<InputFormat>> detect_by_relationships(Archive& archive) {
  // Each missing or unreadable step returns an empty outer optional, so detect_zip goes on to its
  // entry-name checks.
  auto rels = read_relationships(archive, "_rels/.rels");
  if (!rels) return std::nullopt;
  const Relationship* main = relationship_by_type(*rels, office_document_type);
  if (!main) return std::nullopt;
  auto resolved = resolve_part_reference("", main->target);
  if (!resolved) return std::nullopt;
  const std::string& target = resolved->path;

  // The content type is matched by lowercase substring, so any type containing wordprocessingml
  // names docx.
  if (auto types = parse_optional_part(archive, "[Content_Types].xml"); types && *types) {
    if (auto type = content_type_of((*types)->root(), target)) {
      const std::string lower = ascii_lowercase(*type);
      if (lower.find("wordprocessingml") != std::string::npos) return InputFormat::docx;
      if (lower.find("presentationml") != std::string::npos) return InputFormat::pptx;
      if (lower.find("spreadsheetml") != std::string::npos) return InputFormat::xlsx;
      if (lower.find("ms-excel") != std::string::npos) return InputFormat::xlsx;
    }
  }
  // Without a decisive content type, the main part's root namespace is tried, then the folder the
  // target lies in.
  if (auto main_part = parse_optional_part(archive, target); main_part && *main_part) {
    if (const XmlElement* element = (*main_part)->document_element()) {
      if (auto format = format_for_namespace(element->namespace_uri())) return format;
    }
  }
  if (target.starts_with("word/")) return InputFormat::docx;
  if (target.starts_with("ppt/")) return InputFormat::pptx;
  if (target.starts_with("xl/")) return InputFormat::xlsx;
  // An inner none is final: the package names a main part that nothing identifies, and detect_zip
  // skips its later checks.
  return std::optional<InputFormat>();
}

std::optional<InputFormat> detect_zip(ByteView bytes) {
  auto archive = open_archive(bytes);
  if (!archive) return std::nullopt;

  // A mimetype entry decides alone: its trimmed text goes to format_for_mime_type and no other
  // check runs, even when that gives none.
  if (auto mimetype = read_optional_part(*archive, "mimetype"); mimetype && *mimetype) {
    const std::string_view text = as_chars(***mimetype);
    if (!utf8::is_valid(text)) return std::nullopt;
    return format_for_mime_type(utf8::trim_white_space(text));
  }
  if (auto answer = detect_by_relationships(*archive)) return *answer;

  // Fixed entry names, checked in this order, for packages whose relationships named no main part.
  if (contains_entry(*archive, "word/document.xml")) return InputFormat::docx;
  if (contains_entry(*archive, "ppt/presentation.xml")) return InputFormat::pptx;
  if (contains_entry(*archive, "xl/workbook.xml")) return InputFormat::xlsx;
  if (contains_entry(*archive, "xl/workbook.bin")) return InputFormat::xlsx;

  if (auto manifest = parse_optional_part(*archive, "META-INF/manifest.xml"); manifest && *manifest) {
    for (const auto& node : descendants((*manifest)->root())) {
      if (!node.is_element()) continue;
      const XmlElement& e = *node.element();
      if (e.name != "file-entry" || !e.ns || *e.ns != manifest_ns) continue;
      // Only the file-entry whose full-path is "/" carries the package's media type; the first
      // such entry decides or ends the manifest check.
      if (attr(e, manifest_ns, "full-path") != std::optional<std::string_view>("/")) continue;
      if (auto media = attr(e, manifest_ns, "media-type")) return format_for_mime_type(utf8::trim_white_space(*media));
      break;
    }
  }
  // Reached only when no mimetype entry was present.
  if (contains_entry(*archive, "META-INF/container.xml")) return InputFormat::epub;
  return std::nullopt;
}

}  // namespace

std::optional<InputFormat> detect_format(ByteView bytes) {
  const std::string_view text = as_chars(bytes);
  // The first signature that matches decides, so an OLE or ZIP file that fails its deeper checks
  // gives none rather than falling through to PDF.
  if (text.starts_with("{\\rtf")) return InputFormat::rtf;
  if (has_ole_signature(bytes)) return detect_ole(bytes);
  if (text.starts_with("PK\x03\x04")) return detect_zip(bytes);
  // Example: %PDF- at offset 10 counts as PDF; at offset 2000 it lies outside the searched window
  // and does not.
  if (text.substr(0, pdf_search_window).find("%PDF-") != std::string_view::npos) return InputFormat::pdf;
  return std::nullopt;
}

std::optional<InputFormat> format_for_extension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  // Lowercasing first makes DOCX and docx agree.
  const std::string e = ascii_lowercase(extension);
  struct Entry {
    std::string_view extension;
    InputFormat format;
  };
  static constexpr Entry table[] = {
      {"doc", InputFormat::doc},   {"docx", InputFormat::docx}, {"docm", InputFormat::docx},
      {"odt", InputFormat::odt},   {"pdf", InputFormat::pdf},   {"ppt", InputFormat::ppt},
      {"pps", InputFormat::ppt},   {"pot", InputFormat::ppt},   {"pptx", InputFormat::pptx},
      {"pptm", InputFormat::pptx}, {"ppsx", InputFormat::pptx}, {"ppsm", InputFormat::pptx},
      {"rtf", InputFormat::rtf},   {"epub", InputFormat::epub}, {"xls", InputFormat::xlsx},
      {"xlsx", InputFormat::xlsx}, {"xlsm", InputFormat::xlsx}, {"xlsb", InputFormat::xlsx},
      {"ods", InputFormat::ods},   {"odp", InputFormat::odp},   {"csv", InputFormat::csv},
  };
  for (const auto& entry : table) {
    if (entry.extension == e) return entry.format;
  }
  return std::nullopt;
}

std::optional<InputFormat> format_for_mime_type(std::string_view media_type) {
  constexpr std::string_view template_suffix = "-template";
  // A trailing -template is dropped first, so application/vnd.oasis.opendocument.text-template
  // gives odt.
  if (media_type.size() >= template_suffix.size() && media_type.ends_with(template_suffix)) {
    media_type.remove_suffix(template_suffix.size());
  }
  if (media_type == "application/epub+zip") return InputFormat::epub;
  if (media_type == "application/vnd.oasis.opendocument.text") return InputFormat::odt;
  if (media_type == "application/vnd.oasis.opendocument.spreadsheet") return InputFormat::ods;
  if (media_type == "application/vnd.oasis.opendocument.presentation") return InputFormat::odp;
  return std::nullopt;
}

std::optional<InputFormat> format_for_namespace(std::optional<std::string_view> uri) {
  // Only the three Office Open XML main namespaces are known; an absent namespace gives none.
  if (!uri) return std::nullopt;
  if (*uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main") return InputFormat::docx;
  if (*uri == "http://schemas.openxmlformats.org/presentationml/2006/main") return InputFormat::pptx;
  if (*uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main") return InputFormat::xlsx;
  return std::nullopt;
}

}  // namespace ondrel
