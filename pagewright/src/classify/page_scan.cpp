/*
 * Builds a page's classification statistics from its content and resources. The page's content
 * streams are scanned, and the selected font names are resolved against its resource dictionaries,
 * nearest first. Drawn form XObjects are then walked for more operators, fonts and images. Image
 * area comes from the page's own resources and their patterns, and the totals are turned into
 * flags and font verdicts. may_have_undecodable_fonts is a separate, quicker check over every font
 * reachable from the page.
 */
#include <utility>
#include <vector>

#include "classify/classify.h"
#include "classify/page_inspection.h"
#include "loader/limits.h"

namespace pagewright::classify {

namespace {

using objects::Handle;

// Clamps instead of wrapping: a = UINT32_MAX - 1 and b = 5 gives UINT32_MAX.
uint32_t add_saturating(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

void add_stats(ContentStats& to, const ContentStats& from) {
  to.text_ops = add_saturating(to.text_ops, from.text_ops);
  to.images = add_saturating(to.images, from.images);
  to.path_ops = add_saturating(to.path_ops, from.path_ops);
  to.font_changes = add_saturating(to.font_changes, from.font_changes);
  to.inline_images = add_saturating(to.inline_images, from.inline_images);
}

// The page's Resources when given directly, and the Resources given by reference on the
// page and then on each ancestor, nearest first.
struct PageResources {
  std::optional<Handle> direct;
  std::vector<objects::ObjId> referenced;
};

// The page's own referenced Resources comes first (depth 0). Ancestors contribute only Resources
// given by reference, and the walk stops at a Parent that is not a reference.
std::optional<PageResources> page_resources(Handle page) {
  if (!page.isDictionary()) return std::nullopt;
  PageResources out;
  Handle own = page.getKey("/Resources");
  if (!own.isIndirect() && own.isDictionary()) out.direct = own;
  Handle node = page;
  for (int depth = 0; depth <= limits::max_parent_depth && node.isDictionary(); ++depth) {
    if (auto id = objects::reference_id(node.getKey("/Resources"))) out.referenced.push_back(*id);
    Handle parent = node.getKey("/Parent");
    if (!parent.isIndirect()) break;
    node = objects::resolve(parent);
  }
  return out;
}

// The order is kept so that font lookups in scan_page_resources let the nearest dictionary win;
// references that don't resolve to a dictionary are dropped.
std::vector<Handle> resource_dicts(QPDF& qpdf, const PageResources& res) {
  std::vector<Handle> out;
  if (res.direct) out.push_back(*res.direct);
  for (const auto& id : res.referenced) {
    Handle h = objects::resolve(qpdf.getObject(static_cast<int>(id.number), id.generation));
    if (h.isDictionary()) out.push_back(h);
  }
  return out;
}

}  // namespace

// Content names lack the slash, so "/" is added to form the key; only fonts given by reference are
// recorded.
void collect_used_font_ids(Handle resources, const NameSet& names, VisitedSet& used_fonts) {
  auto fonts = objects::deref_dict(resources.getKey("/Font"));
  if (!fonts) return;
  for (const std::string& name : names) {
    if (auto id = objects::reference_id(fonts->getKey("/" + name))) used_fonts.insert(*id);
  }
}

ContentStats scan_xobjects(Handle resources, const NameSet& drawn, VisitedSet& visited, ByteSet& text_bytes,
                           VisitedSet& used_fonts, FontRecords& fonts) {
  ContentStats out;
  // Each form's resources with the names its own content draws.
  std::vector<std::pair<Handle, NameSet>> pending{{resources, drawn}};
  while (!pending.empty()) {
    auto [current, names_drawn] = std::move(pending.back());
    pending.pop_back();
    auto xobjects = objects::deref_dict(current.getKey("/XObject"));
    if (!xobjects) continue;
    for (const auto& [name, value] : xobjects->getDictAsMap()) {
      // Dictionary keys carry a leading '/', which is stripped to match the scanned names.
      if (!names_drawn.contains(name.substr(1))) continue;
      auto id = objects::reference_id(value);
      if (!id || visited.contains(*id)) continue;
      visited.insert(*id);
      auto stream = objects::deref_stream(value);
      if (!stream) continue;
      Handle dict = stream->getDict();
      Handle subtype = dict.getKey("/Subtype");
      if (objects::is_name(subtype, "Image")) {
        out.images = add_saturating(out.images, 1);
      } else if (objects::is_name(subtype, "Form")) {
        NameSet names, form_drawn;
        // A form is scanned with its own name sets, so its Do names are matched only against its
        // own resources when it is popped.
        add_stats(out, scan_content_bytes(stream_bytes_or_raw(*stream), text_bytes, names, &form_drawn));
        if (auto form_resources = objects::deref_dict(dict.getKey("/Resources"))) {
          // Names inside a form resolve only against the form's own resources.
          collect_used_font_ids(*form_resources, names, used_fonts);
          collect_font_records(*form_resources, fonts);
          pending.emplace_back(*form_resources, std::move(form_drawn));
        }
      }
    }
  }
  return out;
}

namespace {

std::vector<Handle> content_streams(Handle page) {
  std::vector<Handle> out;
  Handle contents = page.getKey("/Contents");
  if (auto arr = objects::deref_array(contents)) {
    for (int i = 0, n = arr->getArrayNItems(); i < n; ++i) out.push_back(arr->getArrayItem(i));
  } else {
    out.push_back(contents);
  }
  return out;
}

void font_verdicts(const VisitedSet& used_fonts, const FontRecords& fonts, PageStats& stats) {
  // Fonts are judged only on pages that show text and select at least one recorded font; used
  // fonts with no record are skipped.
  if (stats.text_ops == 0 || used_fonts.empty() || fonts.empty()) return;
  bool any_bad_identity = false, any_good = false, any_considered = false, all_type3_plain = true;
  for (const auto& id : used_fonts) {
    auto found = fonts.find(id);
    if (found == fonts.end()) continue;
    const FontRecord& font = found->second;
    any_considered = true;
    const std::string subtype = font.subtype.value_or("");
    if (subtype != "Type3" || font.has_tounicode) all_type3_plain = false;

    std::optional<bool> decodable_type0;
    // type0_text_decodable may load a font program, so its answer is cached and computed at most
    // once per font.
    auto type0_decodable = [&] {
      if (!decodable_type0) decodable_type0 = type0_text_decodable(font.dictionary);
      return *decodable_type0;
    };
    if (subtype == "Type0") {
      bool identity = font.encoding == "Identity-H" || font.encoding == "Identity-V";
      if (identity && !font.has_tounicode && !type0_decodable()) any_bad_identity = true;
      else any_good = true;
    } else if (subtype != "Type3") {
      any_good = true;
    }
    if (font.has_tounicode || subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" ||
        (subtype == "Type0" && type0_decodable()))
      stats.decodable_fonts = true;
  }
  // Example: a Type0 Identity-H font without ToUnicode that cannot be decoded, used with a plain
  // Type3 font, leaves any_good false, so identity_h_no_tounicode is true. type3_only is false
  // because the Type0 font is present.
  stats.identity_h_no_tounicode = any_bad_identity && !any_good;
  stats.type3_only = any_considered && all_type3_plain;
}

}  // namespace

// Looks at every font in the page's resources and its forms, drawn or not, without loading font
// programs. Any Type3 font, or Identity Type0 font, lacking ToUnicode answers true, and a reader
// exception also answers true.
bool may_have_undecodable_fonts(PdfDocument& doc, objects::ObjId page_id) {
  try {
    QPDF& qpdf = objects::qpdf_of(doc);
    Handle page = objects::resolve(qpdf.getObject(static_cast<int>(page_id.number), page_id.generation));
    auto resources = page_resources(page);
    if (!resources) return false;
    // Every font the scan could weigh: the page's resources and those of its forms, drawn or not.
    FontRecords fonts;
    VisitedSet visited;
    std::vector<Handle> pending = resource_dicts(qpdf, *resources);
    while (!pending.empty()) {
      Handle current = pending.back();
      pending.pop_back();
      collect_font_records(current, fonts);
      auto xobjects = objects::deref_dict(current.getKey("/XObject"));
      if (!xobjects) continue;
      for (const auto& [name, value] : xobjects->getDictAsMap()) {
        auto id = objects::reference_id(value);
        if (!id || !visited.insert(*id).second) continue;
        auto stream = objects::deref_stream(value);
        if (!stream || !objects::is_name(stream->getDict().getKey("/Subtype"), "Form")) continue;
        if (auto form_resources = objects::deref_dict(stream->getDict().getKey("/Resources")))
          pending.push_back(*form_resources);
      }
    }
    for (const auto& [id, font] : fonts) {
      if (font.has_tounicode) continue;
      const bool identity = font.encoding == "Identity-H" || font.encoding == "Identity-V";
      if (font.subtype == "Type3" || (font.subtype == "Type0" && identity)) return true;
    }
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

PageStats scan_page_resources(PdfDocument& doc, objects::ObjId page_id) {
  PageStats stats;
  try {
    QPDF& qpdf = objects::qpdf_of(doc);
    Handle page = objects::resolve(qpdf.getObject(static_cast<int>(page_id.number), page_id.generation));
    ByteSet text_bytes;
    VisitedSet used_fonts;
    FontRecords fonts;
    ContentStats totals;
    // Images and forms count only where the content draws them.
    NameSet drawn;
    auto resources = page_resources(page);
    std::vector<Handle> dicts = resources ? resource_dicts(qpdf, *resources) : std::vector<Handle>{};

    if (page.isDictionary()) {
      for (Handle ref : content_streams(page)) {
        auto stream = objects::deref_stream(ref);
        if (!stream) continue;
        NameSet names;
        // Names from every content stream accumulate in drawn, so a form painted in one stream
        // counts for the whole page.
        add_stats(totals, scan_content_bytes(stream_bytes_or_raw(*stream, &stats.damaged_content), text_bytes, names, &drawn));
        if (!resources) continue;
        for (const std::string& name : names) {
          // Each selected name resolves in the first resource dictionary, nearest first, whose
          // Font entry has it.
          for (Handle res : dicts) {
            auto font_dict = objects::deref_dict(res.getKey("/Font"));
            if (!font_dict) continue;
            if (auto id = objects::reference_id(font_dict->getKey("/" + name))) {
              used_fonts.insert(*id);
              break;
            }
          }
        }
      }
    }

    uint32_t image_count = 0;
    if (resources) {
      VisitedSet visited;
      for (Handle res : dicts) {
        collect_font_records(res, fonts);
        ContentStats counts = scan_xobjects(res, drawn, visited, text_bytes, used_fonts, fonts);
        image_count = add_saturating(image_count, counts.images);
        // The image count is kept apart, so it is cleared before merging into totals.
        counts.images = 0;
        add_stats(totals, counts);
      }
    }

    bool image_flag = false, large = false;
    uint64_t area = 0;
    if (auto own = objects::page_own_resources(page)) {
      VisitedSet visited;
      // Only images the content draws count here. Patterns are scanned without that filter,
      // sharing visited so that a pattern already seen is skipped.
      scan_image_xobjects(*own, image_flag, area, large, visited, &drawn);
      if (auto patterns = objects::deref_dict(own->getKey("/Pattern"))) {
        for (const auto& [name, value] : patterns->getDictAsMap()) {
          auto id = objects::reference_id(value);
          if (!id || visited.contains(*id)) continue;
          visited.insert(*id);
          auto stream = objects::deref_stream(value);
          if (!stream) continue;
          if (auto pattern_resources = objects::deref_dict(stream->getDict().getKey("/Resources")))
            scan_image_xobjects(*pattern_resources, image_flag, area, large, visited);
        }
      }
    }

    stats.text_ops = totals.text_ops;
    stats.path_ops = totals.path_ops;
    stats.font_changes = totals.font_changes;
    stats.image_count = image_count;
    stats.image_area = area;
    stats.images = image_count > 0 || image_flag;
    stats.inline_images = totals.inline_images > 0;
    stats.template_ = large || area >= 2'000'000;
    stats.unique_chars = static_cast<uint32_t>(text_bytes.count());
    // Counts distinct ASCII digits and letters among the shown bytes, at most 62.
    for (size_t b = 0; b < 256; ++b) {
      if (text_bytes[b] && ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')))
        ++stats.alphanum;
    }
    // The product is computed in 64 bits so that 200 × text_ops cannot wrap. Example: text_ops 5
    // gives 1000, so 1500 path operations and 12 alphanumerics make vector_text true; with
    // text_ops 10 the product is 2000, and 1500 is not above it.
    const uint64_t scaled_text = uint64_t{200} * stats.text_ops;
    stats.vector_text = stats.path_ops > 999 && scaled_text <= UINT32_MAX && stats.path_ops > scaled_text &&
                        stats.alphanum < 30;
    font_verdicts(used_fonts, fonts, stats);
  } catch (const std::exception&) {
    // A reader failure leaves whatever was counted; the scan never fails a document.
  }
  return stats;
}

}  // namespace pagewright::classify
