/*
 * Reads a PPTX package into a document. It finds the main presentation part, lists slides in
 * sldIdLst order, loads every slide's relationships, and gives each slide an anchor. It then
 * converts each slide's shape tree with its layout's and master's inherited list styles, followed
 * by its speaker notes. PresentationReader owns the PresentationState shared with the shape and
 * table converters. It caches layouts and masters by part name, and caches the trees of slides
 * listed more than once. layout_of must load a master before convert_slide looks it up with
 * masters_.at.
 */
#include <map>
#include <optional>
#include <set>

#include "formats/backends.h"
#include "formats/pptx/context.h"
#include "formats/pptx/names.h"
#include "formats/pptx/pptx.h"
#include "package/main_part.h"
#include "package/archive.h"
#include "package/ole.h"
#include "package/part_reference.h"
#include "package/relationships.h"
#include "package/xml_query.h"
#include "shared/core/log.h"

namespace ondrel::formats::pptx {

using model::Block;
using package::XmlDocument;
using package::XmlElement;

namespace {

// Builds the full relationship-type URI from its last word. Example: "slide" gives the prefix
// followed by "slide".
std::string rel_type(std::string_view last_word) { return std::string(rel_prefix) + std::string(last_word); }

bool is_p(const XmlElement& element, std::string_view name) {
  return element.ns && *element.ns == p_ns && element.name == name;
}

// The part a relationship of that type leads to, resolved against its holder; none when
// there is no such relationship or its target does not resolve.
std::optional<std::string> related_part_name(const package::Relationships& relationships, std::string_view holder,
                                             std::string_view type_word) {
  const package::Relationship* relationship = package::relationship_by_type(relationships, rel_type(type_word));
  if (!relationship) return std::nullopt;
  auto resolved = package::resolve_part_reference(holder, relationship->target);
  if (!resolved) return std::nullopt;
  return resolved->path;
}

const XmlElement* first_below(const XmlDocument& document, std::string_view ns, std::string_view name) {
  return package::find_descendant(document.root(), ns, name);
}

// The part is the resolved path. The relationships are filled in by a second pass in read(), after
// all slides are listed.
struct Slide {
  std::string part;
  package::Relationships relationships;
};

class PresentationReader {
 public:
  explicit PresentationReader(package::Archive& archive) : state_{archive, {}, {}, 0, {}, 0} {}

  Result<model::Document> read();

 private:
  Result<const LayoutInfo*> layout_of(const Slide& slide);
  Result<const MasterStyles*> master_of(const std::string& part);
  Result<void> convert_slide(const Slide& slide, bool linked, std::vector<Block>& blocks, bool& converted);
  Result<void> convert_notes(const Slide& slide, std::vector<Block>& blocks);

  Result<const XmlDocument*> parsed_slide(const std::string& part);

  PresentationState state_;
  std::map<std::string, std::optional<LayoutInfo>, std::less<>> layouts_;  // none: no usable layout
  // Parsed trees of slides listed more than once, so a repeated slide is parsed once.
  std::map<std::string, std::optional<XmlDocument>, std::less<>> repeated_slides_;
  // Holds the tree of the latest slide listed only once. The next such slide replaces it, so the
  // pointer from parsed_slide is valid only until the next call.
  std::optional<XmlDocument> single_use_;
  // The std::map keeps node addresses stable across inserts, so pointers returned by master_of
  // stay valid.
  std::map<std::string, MasterStyles, std::less<>> masters_;
};

Result<package::Relationships> relationships_of(package::Archive& archive, std::string_view part) {
  return package::read_relationships(archive, package::rels_part_path(part));
}

}  // namespace

// A missing master part gives empty styles, not an error. Only the first txStyles and the first
// spTree found are read.
Result<MasterStyles> read_placeholders(package::Archive& archive, std::string_view master_part) {
  MasterStyles styles;
  auto parsed = package::parse_optional_part(archive, master_part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return styles;
  if (const XmlElement* text_styles = first_below(**parsed, p_ns, "txStyles")) {
    styles.title_style = read_list_style(package::child(*text_styles, p_ns, "titleStyle"));
    styles.body_style = read_list_style(package::child(*text_styles, p_ns, "bodyStyle"));
    styles.other_style = read_list_style(package::child(*text_styles, p_ns, "otherStyle"));
  }
  if (const XmlElement* tree = first_below(**parsed, p_ns, "spTree")) styles.placeholders = collect_placeholders(*tree);
  return styles;
}

namespace {

Result<const MasterStyles*> PresentationReader::master_of(const std::string& part) {
  if (auto found = masters_.find(part); found != masters_.end()) return &found->second;
  auto read = read_placeholders(state_.archive, part);
  if (!read) return std::unexpected(read.error());
  return &masters_.emplace(part, std::move(*read)).first->second;
}

// A slide with no layout relationship gets null without error. Each layout is parsed once and
// cached by part name. A missing layout part still yields an entry with no placeholders, and its
// master is still resolved.
Result<const LayoutInfo*> PresentationReader::layout_of(const Slide& slide) {
  auto part = related_part_name(slide.relationships, slide.part, "slideLayout");
  if (!part) return nullptr;
  if (auto found = layouts_.find(*part); found != layouts_.end()) return found->second ? &*found->second : nullptr;
  LayoutInfo layout;
  auto parsed = package::parse_optional_part(state_.archive, *part);
  if (!parsed) return std::unexpected(parsed.error());
  if (*parsed) {
    if (const XmlElement* tree = first_below(**parsed, p_ns, "spTree")) layout.placeholders = collect_placeholders(*tree);
  }
  auto relationships = relationships_of(state_.archive, *part);
  if (!relationships) return std::unexpected(relationships.error());
  layout.master = related_part_name(*relationships, *part, "slideMaster");
  if (layout.master) {
    // The master is read here so that convert_slide can use masters_.at without a miss for any
    // layout that names one.
    if (auto master = master_of(*layout.master); !master) return std::unexpected(master.error());
  }
  return &*layouts_.emplace(*part, std::move(layout)).first->second;
}

// Notes are converted without a layout or master, so their text inherits only the presentation
// defaults and its own styles. Date, header, footer, slide image and slide number placeholders are
// skipped. The remaining text goes into one block quote after the slide's blocks, and nothing is
// added when no text remains.
Result<void> PresentationReader::convert_notes(const Slide& slide, std::vector<Block>& blocks) {
  auto part = related_part_name(slide.relationships, slide.part, "notesSlide");
  if (!part) return {};
  auto parsed = package::parse_optional_part(state_.archive, *part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return {};
  auto relationships = relationships_of(state_.archive, *part);
  if (!relationships) return std::unexpected(relationships.error());
  SlideContext context{&state_, &*relationships, *part, nullptr, nullptr, 0};
  std::vector<Block> notes;
  for (const auto& node : package::descendants((*parsed)->root())) {
    const XmlElement* shape = node.element();
    if (!shape || !is_p(*shape, "sp")) continue;
    auto placeholder = placeholder_of(*shape);
    if (placeholder) {
      const std::string& type = placeholder->type;
      if (type == "dt" || type == "hdr" || type == "ftr" || type == "sldImg" || type == "sldNum") continue;
    }
    const XmlElement* body = package::child(*shape, p_ns, "txBody");
    if (!body) continue;
    if (auto converted = convert_text_body(*body, context, std::nullopt, notes); !converted) return converted;
  }
  if (!notes.empty()) blocks.push_back(Block::block_quote(std::move(notes)));
  return {};
}

// A repeated slide has an empty cache entry until its first parse, and later uses reuse that tree.
// A missing part returns null and is not cached, so each repeat tries the part again.
Result<const XmlDocument*> PresentationReader::parsed_slide(const std::string& part) {
  auto repeated = repeated_slides_.find(part);
  if (repeated != repeated_slides_.end() && repeated->second) return &*repeated->second;
  auto parsed = package::parse_optional_part(state_.archive, part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return nullptr;
  if (repeated != repeated_slides_.end()) {
    repeated->second = std::move(*parsed);
    return &*repeated->second;
  }
  single_use_ = std::move(*parsed);
  return &*single_use_;
}

// converted is set only after the shape tree and notes both succeed. A slide whose root is not
// p:sld with a cSld/spTree is skipped with a warning and stays unconverted, without failing the
// deck.
Result<void> PresentationReader::convert_slide(const Slide& slide, bool linked, std::vector<Block>& blocks,
                                                bool& converted) {
  auto parsed = parsed_slide(slide.part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) {
    log::warn(log_target, "skipping unusable slide {}", slide.part);
    return {};
  }
  const XmlElement* root = (*parsed)->document_element();
  const XmlElement* common = root && is_p(*root, "sld") ? package::child(*root, p_ns, "cSld") : nullptr;
  const XmlElement* tree = common ? package::child(*common, p_ns, "spTree") : nullptr;
  if (!tree) {
    log::warn(log_target, "skipping slide {}: no shape tree", slide.part);
    return {};
  }
  auto layout = layout_of(slide);
  if (!layout) return std::unexpected(layout.error());
  const MasterStyles* master = nullptr;
  if (*layout && (*layout)->master) master = &masters_.at(*(*layout)->master);

  // An anchor paragraph goes in front only of slides that some slide links to. For example,
  // "slide-2" marks the second listed slide.
  if (linked) {
    if (auto anchor = state_.slide_anchors.find(slide.part); anchor != state_.slide_anchors.end()) {
      std::vector<model::Inline> content;
      content.push_back(model::Inline::anchor(anchor->second));
      blocks.push_back(Block::paragraph(std::move(content)));
    }
  }
  SlideContext context{&state_, &slide.relationships, slide.part, *layout, master, 0};
  if (auto walked = walk_shape_tree(*tree, context, blocks); !walked) return walked;
  if (auto notes = convert_notes(slide, blocks); !notes) return notes;
  converted = true;
  return {};
}

Result<model::Document> PresentationReader::read() {
  package::Archive& archive = state_.archive;
  auto package_relationships = package::read_relationships(archive, "_rels/.rels");
  if (!package_relationships) return std::unexpected(package_relationships.error());
  auto found_main = package::find_main_part(archive, *package_relationships, {"presentationml", "ms-powerpoint"});
  if (!found_main) return std::unexpected(found_main.error());
  // When find_main_part reports no main part, the conventional path is used.
  const std::string main_part = found_main->value_or("ppt/presentation.xml");
  auto presentation = package::parse_required_part(archive, main_part);
  if (!presentation) return std::unexpected(presentation.error());
  auto relationships = relationships_of(archive, main_part);
  if (!relationships) return std::unexpected(relationships.error());

  // The presentation's defaultTextStyle is the bottom of every inheritance chain.
  state_.presentation_style = read_list_style(first_below(*presentation, p_ns, "defaultTextStyle"));

  std::vector<Slide> slides;
  std::size_t listed = 0;
  if (const XmlElement* list = first_below(*presentation, p_ns, "sldIdLst")) {
    for (const auto& node : list->children) {
      const XmlElement* entry = node.element();
      if (!entry || !is_p(*entry, "sldId")) continue;
      // Every sldId entry is counted, even one that is later skipped for lacking an r:id, for an
      // unknown or external relationship, or for an unresolved target.
      ++listed;
      auto id = package::attr_ns(*entry, r_ns, "id");
      if (!id) continue;
      const package::Relationship* relationship = relationships->find(*id);
      if (!relationship || relationship->external) continue;
      auto resolved = package::resolve_part_reference(main_part, relationship->target);
      if (!resolved) continue;
      slides.push_back(Slide{resolved->path, {}});
    }
  }
  // A presentation without slides is a valid, empty deck; entries that all lead nowhere are not.
  if (listed == 0) return model::Document{};
  // Example: two sldId entries whose ids match no relationship give listed 2 and no slides, which
  // is an error rather than an empty deck.
  if (slides.empty()) return std::unexpected(malformed_in_part(main_part, "presentation has no slide list"));

  // All slide relationships are read before any slide is converted, because the link scan below
  // needs every slide's relationships. One failure aborts the read.
  for (auto& slide : slides) {
    auto read = relationships_of(archive, slide.part);
    if (!read) return std::unexpected(read.error());
    slide.relationships = std::move(*read);
  }
  // Example: the list A, B, A marks A as repeated, so parsed_slide keeps A's tree for its second
  // use.
  std::set<std::string, std::less<>> seen;
  for (const auto& slide : slides) {
    if (!seen.insert(slide.part).second) repeated_slides_.try_emplace(slide.part);
  }
  std::set<std::string, std::less<>> linked;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    // Anchors number the list position from 1. A part listed twice keeps its last position.
    // Example: with A, B, A, part A gets "slide-3".
    state_.slide_anchors[slides[i].part] = "slide-" + std::to_string(i + 1);
    for (const auto& [id, relationship] : slides[i].relationships.all()) {
      if (relationship.external || relationship.rel_type != rel_type("slide")) continue;
      if (auto resolved = package::resolve_part_reference(slides[i].part, relationship.target)) linked.insert(resolved->path);
    }
  }

  model::Document result;
  bool any = false;
  for (const auto& slide : slides) {
    bool converted = false;
    // An error from any slide aborts the whole document. An unusable slide only leaves converted
    // false.
    if (auto step = convert_slide(slide, linked.contains(slide.part), result.blocks, converted); !step) {
      return std::unexpected(step.error());
    }
    any = any || converted;
  }
  // The deck fails only when every listed slide was unusable.
  if (!any) return std::unexpected(malformed("no slide in the presentation could be read"));
  result.assets = state_.assets.take_assets();
  return result;
}

}  // namespace

Result<model::Document> read_pptx(ByteView data) {
  auto archive = package::open_archive(data);
  // When the bytes are not a zip archive, an error from check_ole_container takes precedence over
  // the archive error.
  if (!archive) {
    if (auto ole = package::check_ole_container(data); !ole) return std::unexpected(ole.error());
    return std::unexpected(archive.error());
  }
  PresentationReader reader(*archive);
  return reader.read();
}

}  // namespace ondrel::formats::pptx

namespace ondrel {

// Forwards to the reader in the formats namespace.
Result<model::Document> read_pptx(ByteView bytes) { return formats::pptx::read_pptx(bytes); }

}  // namespace ondrel
