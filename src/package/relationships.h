#pragma once
// Relationship parts of Open Packaging Conventions packages (DOCX, PPTX, XLSX): which parts a
// part refers to, by id and by type, and the resolution of a relationship to its part's bytes.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::package {

class Archive;

struct Relationship {
  std::string target;    // as written: not resolved, not percent-decoded
  std::string rel_type;  // strict-conformance URIs mapped to the transitional ones
  bool external = false;
};

class Relationships {
 public:
  const Relationship* find(std::string_view id) const;
  bool empty() const { return by_id_.empty(); }
  std::size_t size() const { return by_id_.size(); }
  void insert(std::string id, Relationship relationship) { by_id_[std::move(id)] = std::move(relationship); }
  const std::map<std::string, Relationship, std::less<>>& all() const { return by_id_; }

 private:
  std::map<std::string, Relationship, std::less<>> by_id_;  // byte-wise order of ids
};

// Only ResourceLimit errors come back; an absent or broken part is empty.
Result<Relationships> read_relationships(Archive& archive, std::string_view rels_part);
// "word/document.xml" -> "word/_rels/document.xml.rels"; "" -> "_rels/.rels".
std::string rels_part_path(std::string_view part);
// The internal relationship of that type with the least id.
const Relationship* relationship_by_type(const Relationships& relationships, std::string_view type);

struct ResolvedPart {
  std::string name;
  SharedBytes bytes;
};
// Follows one internal relationship of `source_part` to its part's bytes; none (with a warning
// when the target is unresolvable or missing) or a ResourceLimit error.
Result<std::optional<ResolvedPart>> resolve_relationship_target(Archive& archive, const Relationships& relationships,
                                                                std::string_view source_part, std::string_view id);

std::string normalize_relationship_type(std::string_view type);

}  // namespace ondrel::package
