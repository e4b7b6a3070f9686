#include <fmt/format.h>

#include <set>

#include "extractor/fonts/loading.h"
#include "loader/limits.h"
#include "log/log.h"
#include "tounicode/parser.h"

namespace pagewright::fonts {

// Fallback maps from embedded programs, CIDSystemInfo and encoding CMaps are not built
// here yet, so a font's entry holds its parsed ToUnicode map alone.
std::optional<tounicode::FontCMapEntry> build_tounicode_cmap(std::string_view bytes, Handle, uint32_t) {
  auto parsed = tounicode::parse_tounicode_cmap(bytes);
  if (!parsed) return std::nullopt;
  tounicode::FontCMapEntry entry;
  entry.main = std::move(*parsed);
  return entry;
}

namespace {

constexpr const char* kTarget = "pagewright::tounicode";

void build_font_cmap(const FontMap& fonts, tounicode::FontCMaps& out) {
  for (auto [key, font] : fonts) {
    try {
      auto ref = objects::reference_id(font.getKey("/ToUnicode"));
      if (!ref || out.contains(ref->number)) continue;
      auto stream = objects::deref_stream(font.getKey("/ToUnicode"));
      if (!stream) continue;
      std::string bytes;
      if (objects::read_stream(*stream, bytes, true) == objects::StreamRead::OverCap) continue;
      auto parsed = tounicode::parse_tounicode_cmap(bytes);
      if (!parsed) continue;
      if (log::enabled(log::Level::Debug)) {
        log::write(log::Level::Debug, kTarget,
                   fmt::format("CMap obj={:<6} code_byte_length={} char_map={} ranges={}", ref->number,
                               parsed->code_byte_length, parsed->char_map.size(), parsed->ranges.size()));
      }
      tounicode::FontCMapEntry entry;
      entry.main = std::move(*parsed);
      out.emplace(ref->number, std::move(entry));
    } catch (const std::exception&) {
    }
  }
}

// Fonts of the forms reachable from one resources dictionary. An explicit stack and the
// visited set bound the walk, whatever the nesting or cycles of the forms.
void collect_xobject_font_cmaps(Handle resources, tounicode::FontCMaps& out, std::set<objects::ObjId>& visited) {
  std::vector<Handle> stack{resources};
  while (!stack.empty()) {
    Handle res = stack.back();
    stack.pop_back();
    auto xobjects = objects::deref_dict(res.getKey("/XObject"));
    if (!xobjects) continue;
    for (const auto& [name, value] : xobjects->getDictAsMap()) {
      auto id = objects::reference_id(value);
      if (!id || !visited.insert(*id).second) continue;
      auto stream = objects::deref_stream(value);
      if (!stream || !objects::is_name(stream->getDict().getKey("/Subtype"), "Form")) continue;
      auto form_resources = objects::deref_dict(stream->getDict().getKey("/Resources"));
      if (!form_resources) continue;
      build_font_cmap(objects::resource_fonts(*form_resources), out);
      stack.push_back(*form_resources);
    }
  }
}

}  // namespace

tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc) {
  tounicode::FontCMaps out;
  const auto& pages = objects::pages(doc);
  for (const Handle& page : pages) {
    try {
      build_font_cmap(objects::page_fonts(page), out);
      std::set<objects::ObjId> visited;
      Handle node = page;
      for (int depth = 0; depth <= limits::max_parent_depth && node.isDictionary(); ++depth) {
        if (auto res = objects::deref_dict(node.getKey("/Resources"))) collect_xobject_font_cmaps(*res, out, visited);
        auto parent = objects::deref_dict(node.getKey("/Parent"));
        if (!parent) break;
        node = *parent;
      }
    } catch (const std::exception&) {
    }
  }
  return out;
}

}  // namespace pagewright::fonts
