/*
 * Finds the path of a package's main part: the officeDocument relationship's target when it
 * resolves to a non-empty path, else the first Override in [Content_Types].xml whose content type
 * is a main type of one of the given families. Without a content-types part the answer is none;
 * only errors that parse_optional_part passes on come back.
 */
#include "package/main_part.h"

#include "package/archive.h"
#include "package/part_reference.h"
#include "package/relationships.h"
#include "package/xml.h"
#include "package/xml_query.h"
#include "shared/core/text.h"

namespace ondrel::package {

namespace {

constexpr std::string_view office_document_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view content_types_ns = "http://schemas.openxmlformats.org/package/2006/content-types";

// Only the content type is lowercased, so families must be given in lowercase; e.g.
// "…wordprocessingml.document.main+xml" matches "wordprocessingml" because it ends in ".main+xml"
// and contains the family.
bool is_main_type(std::string_view content_type, std::initializer_list<std::string_view> families) {
  const std::string type = ascii_lowercase(content_type);
  if (!type.ends_with(".main+xml") && !type.ends_with(".main")) return false;
  for (std::string_view family : families) {
    if (type.find(family) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<std::string>> find_main_part(Archive& archive, const Relationships& package_relationships,
                                                  std::initializer_list<std::string_view> families) {
  if (const Relationship* main = relationship_by_type(package_relationships, office_document_type)) {
    // The target resolves against an empty base, the package root; one that fails to resolve falls
    // through to the content types instead of failing.
    if (auto resolved = resolve_part_reference("", main->target); resolved && !resolved->path.empty()) {
      return std::optional<std::string>(resolved->path);
    }
  }
  auto types = parse_optional_part(archive, "[Content_Types].xml");
  if (!types) return std::unexpected(std::move(types.error()));
  if (!*types) return std::optional<std::string>();
  for (const auto& node : descendants((*types)->root())) {
    if (!node.is_element()) continue;
    const XmlElement& e = *node.element();
    // Override must be in the content-types namespace, though its attributes may carry any
    // namespace.
    if (e.name != "Override" || !e.ns || *e.ns != content_types_ns) continue;
    auto type = attr_any_ns(e, "ContentType");
    auto name = attr_any_ns(e, "PartName");
    if (!type || !name || !is_main_type(*type, families)) continue;
    if (auto resolved = resolve_part_reference("", *name); resolved && !resolved->path.empty()) {
      return std::optional<std::string>(resolved->path);
    }
  }
  return std::optional<std::string>();
}

}  // namespace ondrel::package
