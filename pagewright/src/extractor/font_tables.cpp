/*
 * Builds and queries the font tables of a page or form. prepare_font_tables splits a resource font
 * map into single fonts. A font given by reference is built once per object into the FontCache and
 * shared. A font written inline is built into the page's own unshared list. add_font then files
 * each font's tables under the page's resource name, copying small values and pointing at large
 * ones. PageFontTables answers decoding, style and space questions by resource name, caching style
 * and space answers in mutable maps. collect_xobject_kinds sorts a resources dictionary's XObjects
 * into forms and images.
 */
#include "extractor/font_tables.h"

#include "extractor/fonts/style_names.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

fonts::FontDecoding PageFontTables::decoding(const std::string& font, const tounicode::FontCMaps& font_cmaps) const {
  // Each lookup gives a null pointer when the font has no such table, so font_decoding receives
  // only the parts that exist.
  auto find = [&](const auto& map) {
    auto it = map.find(font);
    return it == map.end() ? nullptr : it->second;
  };
  const fonts::FontParts parts{find(font_infos), find(code_maps), find(encodings), find(tounicode_maps)};
  return fonts::font_decoding(font, base_font(font), parts, &font_cmaps, &font_program_refs);
}

fonts::FontStyle PageFontTables::style(const std::string& font) const {
  // The cache is mutable, so this const query can fill it on first use.
  if (auto it = resolved_styles_.find(font); it != resolved_styles_.end()) return it->second;
  fonts::FontStyle s;
  if (auto it = font_styles.find(font); it != font_styles.end()) s = it->second;
  // The name checks use the BaseFont when it is known, else the resource name itself.
  const std::string* name = &font;
  if (auto it = base_fonts.find(font); it != base_fonts.end()) name = &it->second;
  // Flags from the embedded style are kept and can only be raised by the name; monospace comes
  // from the name alone.
  s.bold = s.bold || fonts::is_bold_font_name(*name);
  s.italic = s.italic || fonts::is_italic_font_name(*name);
  s.monospace = text_utils::is_monospace_font_name(*name);
  resolved_styles_.emplace(font, s);
  return s;
}

std::optional<bool> PageFontTables::space_code_is_space(const std::string& font,
                                                       const tounicode::FontCMaps& font_cmaps) const {
  // The cached answer may be none, so later calls skip all three lookups.
  if (auto it = space_codes_.find(font); it != space_codes_.end()) return it->second;
  // A code that maps to empty text counts as defined but not white space, which stops the later
  // fallbacks.
  auto blank = [](std::string_view text) { return !text.empty() && unicode::is_blank(text); };
  std::optional<bool> space;
  const tounicode::FontCMapEntry* entry = nullptr;
  if (auto it = tounicode_maps.find(font); it != tounicode_maps.end()) {
    entry = it->second;
  } else if (auto ref = font_program_refs.find(font); ref != font_program_refs.end()) {
    if (auto it = font_cmaps.find(ref->second); it != font_cmaps.end()) entry = &it->second;
  }
  if (entry) {
    if (auto text = tounicode::cmap_lookup(entry->main, 32)) space = blank(*text);
  }
  // If code 32 is undefined in the ToUnicode map, the font's code map is asked next, then its
  // encoding.
  if (!space) {
    if (auto codes = code_maps.find(font); codes != code_maps.end()) {
      if (auto c = codes->second->find(32); c != codes->second->end()) space = unicode::is_white_space(c->second);
    }
  }
  if (!space) {
    // An encoding value of 0 counts as undefined, so the answer stays none.
    if (auto enc = encodings.find(font); enc != encodings.end() && enc->second->at(32) != 0)
      space = unicode::is_white_space(enc->second->at(32));
  }
  space_codes_.emplace(font, space);
  return space;
}

namespace {

FontTables build_font_tables(const objects::FontMap& font_map, const tounicode::FontCMaps& font_cmaps,
                             fonts::FontStyleCache& style_cache) {
  // Called with a one-font map. Each step sits in its own try block, so a throwing step loses only
  // its own table. When the style step throws, the encoding is still read, but the ToUnicode and
  // mixed-width steps are skipped for that font.
  FontTables t;
  auto codes = fonts::font_code_map(font_map, font_cmaps);
  t.code_maps = std::move(codes.code_maps);
  t.gid_encoded = codes.has_undecodable_gid_font;
  t.font_infos = fonts::load_font(font_map);
  t.type3_scales = fonts::type3_font_matrix(font_map);
  for (auto [key, font] : font_map) {
    std::string name = fonts::font_name_text(key);
    bool styled = false;
    try {
      if (auto base = objects::name_text(font.getKey("/BaseFont"))) t.base_fonts[name] = *base;
      fonts::FontStyle style = fonts::embedded_font_style(font, style_cache);
      // Only fonts that are bold or italic are stored; all others fall back to name checks in
      // style().
      if (style.italic || style.bold) t.font_styles[name] = style;
      styled = true;
    } catch (const std::exception&) {
    }
    // The encoding reads the program the style has just read, held until here.
    try {
      if (auto enc = fonts::font_encoding(font, style_cache.sources)) t.encodings.emplace(name, std::move(*enc));
    } catch (const std::exception&) {
    }
    // The program's bytes and parsed face are released even when the style or encoding step threw.
    style_cache.sources.held_program.reset();
    if (!styled) continue;
    try {
      objects::Handle tu = font.getKey("/ToUnicode");
      // A referenced ToUnicode becomes a key into the document's FontCMaps; an inline stream is
      // parsed here.
      if (auto ref = objects::reference_id(tu)) {
        t.font_program_refs[name] = ref->number;
      } else if (tu.isStream()) {
        std::string bytes;
        // A damaged stream is salvaged by its own builder, and a stream over the cap gets no map.
        const objects::StreamRead read = objects::read_stream_until_damage(tu, bytes, true);
        std::optional<tounicode::FontCMapEntry> entry;
        if (read == objects::StreamRead::Damaged) entry = fonts::damaged_tounicode_cmap(bytes, font, 0, style_cache.sources);
        else if (read != objects::StreamRead::OverCap) entry = fonts::build_tounicode_cmap(bytes, font, 0, style_cache.sources);
        if (entry) t.tounicode_maps[name] = std::move(*entry);
      } else if (!font.hasKey("/ToUnicode")) {
        if (auto program = fonts::font_file_ref(font)) t.font_program_refs[name] = *program;
        else if (auto encoding = fonts::encoding_map_key(font)) t.font_program_refs[name] = *encoding;
      }
      if (auto mixed = fonts::mixed_width_encoding(font, style_cache.sources)) {
        // Mixed code widths are attached only to a font whose info was loaded.
        if (auto info = t.font_infos.find(name); info != t.font_infos.end()) info->second.mixed_codes = std::move(mixed);
      }
    } catch (const std::exception&) {
    }
  }
  return t;
}

// Adds the tables of a single font, built under any name, to `t` under `name`: the small
// ones copied, the large ones by pointer.
void add_font(PageFontTables& t, const std::string& name, const FontTables& one) {
  auto copy = [&](auto& to, const auto& from) {
    // `one` was built from a single font, so begin() is that font whatever name it was built
    // under. An empty table leaves `t` untouched, and an existing entry under `name` is replaced.
    if (!from.empty()) to.insert_or_assign(name, from.begin()->second);
  };
  auto point = [&](auto& to, const auto& from) {
    // The pointers stay valid because cache.tables is a std::map, whose entries do not move as
    // fonts are added, and unshared holds each FontTables behind a unique_ptr.
    if (!from.empty()) to.insert_or_assign(name, &from.begin()->second);
  };
  copy(t.base_fonts, one.base_fonts);
  copy(t.font_styles, one.font_styles);
  point(t.tounicode_maps, one.tounicode_maps);
  copy(t.font_program_refs, one.font_program_refs);
  point(t.encodings, one.encodings);
  point(t.code_maps, one.code_maps);
  point(t.font_infos, one.font_infos);
  copy(t.type3_scales, one.type3_scales);
  // One GID-encoded font marks the whole page.
  t.gid_encoded = t.gid_encoded || one.gid_encoded;
}

}  // namespace

PageFontTables prepare_font_tables(const objects::FontMap& font_map, const tounicode::FontCMaps& font_cmaps,
                                   FontCache& cache) {
  PageFontTables t;
  for (const auto& [key, font] : font_map) {
    const objects::FontMap single{{key, font}};
    // A font with no object id cannot be shared, so its tables are owned by this page alone.
    auto id = objects::reference_id(font);
    if (!id) {
      t.unshared.push_back(std::make_unique<const FontTables>(build_font_tables(single, font_cmaps, cache.styles)));
      // back() is the entry just pushed; later pushes move only the unique_ptr, not the tables
      // add_font points into.
      add_font(t, fonts::font_name_text(key), *t.unshared.back());
      continue;
    }
    auto it = cache.tables.find(*id);
    // Later pages or forms listing the same object reuse these tables, even under a different
    // resource name.
    if (it == cache.tables.end()) it = cache.tables.emplace(*id, build_font_tables(single, font_cmaps, cache.styles)).first;
    add_font(t, fonts::font_name_text(key), it->second);
  }
  return t;
}

std::unordered_map<std::string, XObjectKind> collect_xobject_kinds(std::optional<objects::Handle> resources) {
  // Only XObjects given by reference are listed. Forms carry their object id, images none, and
  // other subtypes are left out. An exception returns whatever was gathered so far.
  std::unordered_map<std::string, XObjectKind> out;
  if (!resources) return out;
  try {
    auto xobjects = objects::deref_dict(resources->getKey("/XObject"));
    if (!xobjects) return out;
    for (auto [key, value] : xobjects->getDictAsMap()) {
      auto id = objects::reference_id(value);
      if (!id) continue;
      auto stream = objects::deref_stream(value);
      if (!stream) continue;
      objects::Handle subtype = stream->getDict().getKey("/Subtype");
      // substr(1) drops the name's leading '/'.
      std::string name = unicode::lossy_utf8(key.substr(1));
      if (objects::is_name(subtype, "Form")) out[name] = XObjectKind{true, *id};
      else if (objects::is_name(subtype, "Image")) out[name] = XObjectKind{false, {}};
    }
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace pagewright::extractor
