/*
 * Reads a relationships part into a Relationships map keyed by id, and follows relationships to
 * the bytes of their parts. read_relationships collects every Relationship element in the
 * relationships namespace and normalizes its type. relationship_by_type and
 * resolve_relationship_target then query that map, and rels_part_path gives the relationships part
 * for a source part.
 */
#include "package/relationships.h"

#include "package/archive.h"
#include "package/part_reference.h"
#include "package/xml.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "shared/core/text.h"

namespace ondrel::package {

namespace {

constexpr std::string_view log_target = "ondrel::package::relationships";
constexpr std::string_view relationships_ns = "http://schemas.openxmlformats.org/package/2006/relationships";

}  // namespace

const Relationship* Relationships::find(std::string_view id) const {
  auto it = by_id_.find(id);
  // The std::less<> comparator lets a string_view look up an id without building a string.
  return it == by_id_.end() ? nullptr : &it->second;
}

std::string normalize_relationship_type(std::string_view type) {
  constexpr std::string_view strict_prefix = "http://purl.oclc.org/ooxml/";
  if (!type.starts_with(strict_prefix)) return std::string(type);
  std::string_view rest = type.substr(strict_prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string(type);
  return "http://schemas.openxmlformats.org/" + std::string(rest.substr(0, slash)) + "/2006/" +
         std::string(rest.substr(slash + 1));
}

Result<Relationships> read_relationships(Archive& archive, std::string_view rels_part) {
  Relationships result;
  auto tree = parse_optional_part(archive, rels_part);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // An absent part and a part without a document element both give an empty set; errors from
  // parse_optional_part pass through.
  if (!*tree) return result;
  const XmlElement* root = (*tree)->document_element();
  if (!root) return result;
  // descendants walks the whole tree, so Relationship elements nested inside other elements count
  // too.
  for (const auto& node : descendants(*root)) {
    if (!node.is_element()) continue;
    const XmlElement& e = *node.element();
    if (e.name != "Relationship" || !e.ns || *e.ns != relationships_ns) continue;
    auto id = attr_any_ns(e, "Id");
    auto target = attr_any_ns(e, "Target");
    // Elements lacking Id or Target are skipped, while a missing Type gives an empty type.
    if (!id || !target) continue;
    Relationship r;
    r.target = std::string(*target);
    r.rel_type = normalize_relationship_type(attr_any_ns(e, "Type").value_or(""));
    // Any case of "External" marks the relationship external; any other value, or none, leaves it
    // internal.
    r.external = equal_ignoring_ascii_case(attr_any_ns(e, "TargetMode").value_or(""), "External");
    // insert overwrites, so when an id appears twice the last element wins.
    result.insert(std::string(*id), std::move(r));
  }
  return result;
}

std::string rels_part_path(std::string_view part) {
  const auto slash = part.rfind('/');
  // A part without a slash sits at the root: "" gives "_rels/.rels". A leading slash is kept by
  // the other branch.
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

const Relationship* relationship_by_type(const Relationships& relationships, std::string_view type) {
  // The map iterates ids in byte-wise order, so the first match has the least id.
  for (const auto& [id, r] : relationships.all()) {
    if (!r.external && r.rel_type == type) return &r;
  }
  return nullptr;
}

Result<std::optional<ResolvedPart>> resolve_relationship_target(Archive& archive, const Relationships& relationships,
                                                                std::string_view source_part, std::string_view id) {
  const Relationship* r = relationships.find(id);
  // Unknown ids and external targets give none silently; only unresolvable or missing targets
  // warn.
  if (!r || r->external) return std::nullopt;
  auto resolved = resolve_part_reference(source_part, r->target);
  if (!resolved) {
    log::warn(log_target, "skipping unresolvable relationship target {}: {}", r->target, resolved.error());
    return std::nullopt;
  }
  auto bytes = read_optional_part(archive, resolved->path);
  // Read errors propagate, while an absent part gives none with a warning.
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) {
    log::warn(log_target, "relationship target {} is missing", resolved->path);
    return std::nullopt;
  }
  return ResolvedPart{std::move(resolved->path), std::move(**bytes)};
}

}  // namespace ondrel::package
