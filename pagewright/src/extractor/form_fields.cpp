/*
 * Turns the filled-in values of a PDF's AcroForm fields into text items. read_acroform_fields
 * walks the /Fields tree depth-first through read_form_field, carrying each field's dotted name
 * and inherited type down to terminal fields. Their /V is rendered as text and placed by /Rect on
 * a page. A FieldWalk holds the shared state: the visited set and entry count that bound the walk,
 * a precomputed widget-to-page map, and the collected items.
 */
#include <cmath>
#include <set>

#include "extractor/annotations.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// Hostile forms share or loop /Kids and nest without end; these bound the walk.
constexpr int kMaxFieldDepth = 100;
constexpr size_t kMaxFieldObjects = 99'999;

struct FieldWalk {
  QPDF& qpdf;
  const PageObjectMap& pages;
  // Built once before the walk from every page's /Annots, so a field without /P can still be
  // placed.
  std::map<objects::ObjId, uint32_t> widget_pages;
  // Keeps a looping or shared /Kids from reading a field twice.
  std::set<objects::ObjId> visited;
  // Counts array slots stepped through, whether or not they hold references.
  size_t entries = 0;
  std::vector<TextItem> items;

  bool over_limits() const { return visited.size() > kMaxFieldObjects || entries > kMaxFieldObjects; }
};

// emplace keeps the first page found for an annotation listed on several pages.
std::map<objects::ObjId, uint32_t> widget_pages(QPDF& qpdf, const PageObjectMap& pages) {
  std::map<objects::ObjId, uint32_t> out;
  for (const auto& [id, number] : pages) {
    objects::Handle page = qpdf.getObject(static_cast<int>(id.number), id.generation);
    if (!page.isDictionary()) continue;
    auto annots = objects::deref_array(page.getKey("/Annots"));
    if (!annots) continue;
    for (int i = 0, n = annots->getArrayNItems(); i < n; ++i) {
      if (auto ref = objects::reference_id(annots->getArrayItem(i))) out.emplace(*ref, number);
    }
  }
  return out;
}

// Buttons show their state name, with "1" shown as "Yes" and "Off" as nothing. Text and choice
// fields show a string, or a direct array of strings joined with ", ", so ["A", "B"] becomes "A,
// B". Empty values and other field types give none.
std::optional<std::string> field_value_text(const std::string& field_type, objects::Handle value) {
  if (field_type == "Btn") {
    auto name = objects::name_text(value);
    if (!name || *name == "Off") return std::nullopt;
    return *name == "1" ? std::string("Yes") : *name;
  }
  if (field_type == "Ch" || field_type == "Tx") {
    if (auto text = string_object_text(value)) {
      if (text->empty()) return std::nullopt;
      return text;
    }
    if (value.isArray() && !value.isIndirect()) {
      std::vector<std::string> parts = collect_string_items(value);
      if (parts.empty()) return std::nullopt;
      std::string joined;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += ", ";
        joined += parts[i];
      }
      return joined;
    }
  }
  return std::nullopt;
}

uint32_t field_page(FieldWalk& walk, objects::Handle field, objects::ObjId id) {
  if (auto page = objects::reference_id(field.getKey("/P"))) {
    auto it = walk.pages.find(*page);
    if (it != walk.pages.end()) return it->second;
  }
  auto it = walk.widget_pages.find(id);
  // Page 1 is the last resort when neither /P nor any page's annotations place the field.
  return it != walk.widget_pages.end() ? it->second : 1;
}

void read_form_field(FieldWalk& walk, objects::ObjId id, const std::optional<std::string>& inherited_type,
                     const std::string& parent_name, int depth) {
  // Ids are marked visited before recursing, so a kid pointing back to an ancestor stops here.
  if (depth > kMaxFieldDepth || walk.over_limits() || walk.visited.contains(id)) return;
  walk.visited.insert(id);
  objects::Handle field = walk.qpdf.getObject(static_cast<int>(id.number), id.generation);
  if (!field.isDictionary()) return;

  std::string partial = string_object_text(field.getKey("/T")).value_or("");
  // Parent "addr" and partial "city" give "addr.city"; a nameless field keeps its parent's name.
  std::string qualified = parent_name.empty() ? partial : partial.empty() ? parent_name : parent_name + "." + partial;
  std::optional<std::string> field_type = objects::name_text(field.getKey("/FT"));
  // A field without its own /FT takes the nearest ancestor's.
  if (!field_type) field_type = inherited_type;

  if (auto kids = objects::deref_array(field.getKey("/Kids"))) {
    for (int i = 0, n = kids->getArrayNItems(); i < n; ++i) {
      if (walk.visited.size() > kMaxFieldObjects || walk.entries > kMaxFieldObjects) break;
      ++walk.entries;
      if (auto kid = objects::reference_id(kids->getArrayItem(i)))
        read_form_field(walk, *kid, field_type, qualified, depth + 1);
    }
    return;  // a non-terminal field shows its kids' values, never its own
  }

  // Signature fields, and fields with no type anywhere up their chain, give no item.
  if (!field_type || *field_type == "Sig") return;
  objects::Handle value = objects::resolve(field.getKey("/V"));
  if (value.isNull()) return;
  auto text = field_value_text(*field_type, value);
  if (!text) return;

  TextItem item;
  // For example "addr.city: Paris"; a field with no name shows its value alone.
  item.text = qualified.empty() ? *text : qualified + ": " + *text;
  item.kind = ItemKind::form_field();
  if (auto rect = annotation_rect(objects::resolve(field.getKey("/Rect")))) {
    auto& r = *rect;
    item.x = r[0];
    item.y = std::isnan(std::min(r[1], r[3])) ? r[1] : std::min(r[1], r[3]);
    item.width = std::fabs(r[2] - r[0]);
    item.height = std::fabs(r[3] - r[1]);
  }
  item.page = field_page(walk, field, id);
  walk.items.push_back(std::move(item));
}

}  // namespace

std::vector<TextItem> read_acroform_fields(PdfDocument& doc, const PageObjectMap& pages) {
  QPDF& qpdf = objects::qpdf_of(doc);
  objects::Handle root = qpdf.getTrailer().getKey("/Root");
  if (!root.isIndirect() || !root.isDictionary()) return {};
  auto form = objects::deref_dict(root.getKey("/AcroForm"));
  if (!form) return {};
  auto fields = objects::deref_array(form->getKey("/Fields"));
  if (!fields || fields->getArrayNItems() == 0) return {};

  FieldWalk walk{qpdf, pages, widget_pages(qpdf, pages), {}, 0, {}};
  for (int i = 0, n = fields->getArrayNItems(); i < n; ++i) {
    if (walk.over_limits()) break;
    ++walk.entries;
    if (auto id = objects::reference_id(fields->getArrayItem(i))) read_form_field(walk, *id, std::nullopt, "", 0);
  }
  return std::move(walk.items);
}

}  // namespace pagewright::extractor
