#pragma once
// Building a page's (or form's) font tables from its font dictionaries. Includes the
// reader's headers: used only by the interpreter's sources.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "extractor/fonts/cid_maps.h"
#include "extractor/fonts/encoding.h"
#include "extractor/fonts/font_info.h"
#include "loader/objects.h"
#include "tounicode/cmap.h"

namespace pagewright::fonts {

using objects::FontMap;
using objects::Handle;

// --- metrics ---
FontTable load_font(const FontMap& fonts);
std::optional<FontInfo> load_simple_font_metrics(Handle font);
std::optional<FontInfo> load_type0_font(Handle font);

// --- standard-font fallback ---
std::optional<FontInfo> base14_fallback_widths(Handle font, std::optional<FontInfo> record);

// --- Differences code maps ---
struct EncodingDifferences {
  std::vector<uint8_t> gid_codes;
  std::unordered_map<uint8_t, char32_t> code_to_unicode;
};
struct FontCodeMaps {
  std::unordered_map<std::string, CodeMap> code_maps;
  bool has_undecodable_gid_font = false;
};
FontCodeMaps font_code_map(const FontMap& fonts, const tounicode::FontCMaps& font_cmaps);
std::optional<EncodingDifferences> encoding_differences(Handle font);
std::optional<EncodingDifferences> parse_differences(Handle encoding, const std::optional<std::string>& base_font);
// Walks a Differences array: `visit(code, name)` for each glyph name with the code it gives,
// until `visit` returns false.
template <class Visit>
void for_each_difference(Handle diffs, Visit visit) {
  uint8_t code = 0;
  const int n = diffs.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    Handle item = diffs.getArrayItem(i);
    if (item.isInteger()) {
      code = static_cast<uint8_t>(static_cast<uint64_t>(item.getIntValue()) & 0xFF);
      continue;
    }
    auto glyph = objects::name_text(item);
    if (!glyph) continue;
    if (!visit(code, *glyph)) return;
    code = static_cast<uint8_t>(code + 1);
  }
}
// "a70": one or two letters and a decimal number, the name of code 70 in TeX's bitmap fonts.
std::optional<unsigned> numbered_name(std::string_view name);
// A Type 3 font of TeX's (bitmap glyphs named by their own codes) whose codes show it is a text
// font: the codes where TeX's text encoding is no ASCII (ligatures, Greek capitals, accents,
// quotes and dashes) are read as that encoding has them; one whose "0" is drawn as the prime
// is the symbol font, and its codes are read as the symbol encoding has them.
void add_tex_font_codes(Handle font, Handle encoding, EncodingDifferences& out);

// --- Type3 glyph scale ---
std::unordered_map<std::string, float> type3_font_matrix(const FontMap& fonts);

// --- style and font programs ---
struct FontStyle {
  bool italic = false;
  bool bold = false;
  bool monospace = false;
};
// Lives for one extraction call: program flags by program object, and the font parser and
// predefined CMaps the call's map builders share.
struct FontStyleCache {
  std::map<objects::ObjId, FontStyle> programs;
  FontMapSources sources;
};
FontStyle embedded_font_style(Handle font, FontStyleCache& cache);
std::optional<uint32_t> font_file_ref(Handle font);

// --- the reader's encoding of a simple font ---
// Without an Encoding (or with Differences but no base in a symbolic font) an embedded
// Type 1 or CFF program's own encoding applies, read once per program into `sources`.
std::optional<FontEncoding> font_encoding(Handle font, FontMapSources& sources);

// --- ToUnicode maps ---
// The entry of a font whose ToUnicode stream the interpreter holds: the parsed map, its
// re-keyed alternative and a fallback from the font's own data. `object_number` is for logs.
std::optional<tounicode::FontCMapEntry> build_tounicode_cmap(std::string_view bytes, Handle font, uint32_t object_number,
                                                             FontMapSources& sources);
// The entry of a font whose ToUnicode stream is damaged: the map's entries that decoded
// before the damage, and for every other code what the font's own data gives, as for a font
// without a map. None when neither gives anything.
std::optional<tounicode::FontCMapEntry> damaged_tounicode_cmap(std::string_view bytes, Handle font,
                                                               uint32_t object_number, FontMapSources& sources);
// Entries of every font of the pages and their forms, keyed by the object they were built
// from (ToUnicode stream, font program or descendant font).
tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc);
tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc, FontMapSources& sources);
// Only the fonts of the given pages (1-based) and their forms; every page without a set.
tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc, const std::optional<std::set<uint32_t>>& page_set,
                                        FontMapSources& sources);

// Resource-name text: the key bytes read as UTF-8.
std::string font_name_text(const std::string& key_bytes);

}  // namespace pagewright::fonts
