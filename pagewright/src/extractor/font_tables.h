#pragma once
// The font tables of one page or form, built once before its operations run.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "extractor/fonts/decode.h"
#include "extractor/fonts/loading.h"

namespace pagewright::extractor {

// The tables read from one font dictionary, keyed by the resource name it was read under.
struct FontTables {
  std::unordered_map<std::string, std::string> base_fonts;
  std::unordered_map<std::string, fonts::FontStyle> font_styles;
  std::unordered_map<std::string, tounicode::FontCMapEntry> tounicode_maps;  // inline ToUnicode streams
  std::unordered_map<std::string, uint32_t> font_program_refs;               // keys into FontCMaps
  std::unordered_map<std::string, fonts::FontEncoding> encodings;
  std::unordered_map<std::string, fonts::CodeMap> code_maps;
  fonts::FontTable font_infos;
  std::unordered_map<std::string, float> type3_scales;
  bool gid_encoded = false;
};

// A page's (or form's) fonts by resource name. The large tables point into each font's own,
// which the cache (or `unshared`, for a font written into the resources) keeps.
struct PageFontTables {
  std::unordered_map<std::string, std::string> base_fonts;
  std::unordered_map<std::string, fonts::FontStyle> font_styles;
  std::unordered_map<std::string, const tounicode::FontCMapEntry*> tounicode_maps;
  std::unordered_map<std::string, uint32_t> font_program_refs;
  std::unordered_map<std::string, const fonts::FontEncoding*> encodings;
  std::unordered_map<std::string, const fonts::CodeMap*> code_maps;
  std::unordered_map<std::string, const fonts::FontInfo*> font_infos;
  std::unordered_map<std::string, float> type3_scales;
  std::vector<std::unique_ptr<const FontTables>> unshared;
  bool gid_encoded = false;

  // How strings shown in the font decode; the font's maps must outlive it.
  fonts::FontDecoding decoding(const std::string& font, const tounicode::FontCMaps& font_cmaps) const;
  const fonts::FontInfo* info(const std::string& font) const {
    auto it = font_infos.find(font);
    return it == font_infos.end() ? nullptr : it->second;
  }
  std::optional<std::string> base_font(const std::string& font) const {
    auto it = base_fonts.find(font);
    if (it == base_fonts.end()) return std::nullopt;
    return it->second;
  }
  float type3_scale(const std::string& font) const {
    auto it = type3_scales.find(font);
    return it == type3_scales.end() ? 1.0f : it->second;
  }
  // Bold/italic from the embedded style or, failing that, the (base) font name.
  fonts::FontStyle style(const std::string& font) const;
  // Whether the font's own maps (ToUnicode, Differences, encoding) read its space code (32,
  // or 0x0020 in a two-byte font) as white space; none when they do not define the code. In
  // many fonts that code is an ordinary glyph whose width says nothing about word gaps.
  std::optional<bool> space_code_is_space(const std::string& font, const tounicode::FontCMaps& font_cmaps) const;

 private:
  mutable std::unordered_map<std::string, fonts::FontStyle> resolved_styles_;
  mutable std::unordered_map<std::string, std::optional<bool>> space_codes_;
};

// What one extraction call keeps of the fonts it has read: the programs' styles and the map
// builders' sources, and the tables of each font dictionary (by object), which the pages and
// forms that list the font share.
struct FontCache {
  fonts::FontStyleCache styles;
  std::map<objects::ObjId, FontTables> tables;
};

PageFontTables prepare_font_tables(const objects::FontMap& fonts, const tounicode::FontCMaps& font_cmaps,
                                   FontCache& cache);

// XObjects of a resources dictionary: images and forms (with the form's object id).
struct XObjectKind {
  bool is_form = false;
  objects::ObjId form;
};
std::unordered_map<std::string, XObjectKind> collect_xobject_kinds(std::optional<objects::Handle> resources);

}  // namespace pagewright::extractor
