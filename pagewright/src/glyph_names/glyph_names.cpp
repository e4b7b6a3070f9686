/*
 * Maps glyph names to Unicode values through one process-wide table, then through name forms.
 * build_glyph_list fills a string_view-keyed map: the Adobe list first, then TeX delimiter and
 * operator names composed from a base and a suffix, then further names that overwrite, then TeX
 * names only where no value exists yet. glyph_map lays the producer overrides over that, once.
 * glyph_name_to_unicode tries the exact name, the part before the first period, a "uni" form and a
 * "u" form, in that order.
 */
#include "glyph_names/glyph_names.h"

#include <cstdint>
#include <string>
#include <vector>

#include "glyph_names/glyph_list_data.h"
#include "unicode/chars.h"

namespace pagewright::glyph_names {

namespace {

struct Extra {
  const char* name;
  char32_t value;
};

// TeX extension-font names: base name plus a size suffix.
constexpr Extra kSizedDelimiters[] = {
    {"angbracketleft", 0x2329}, {"angbracketright", 0x232A}, {"backslash", 0x2216}, {"braceleft", 0x007B},
    {"braceright", 0x007D},     {"bracketleft", 0x005B},     {"bracketright", 0x005D}, {"ceilingleft", 0x2308},
    {"ceilingright", 0x2309},   {"floorleft", 0x230A},       {"floorright", 0x230B}, {"parenleft", 0x0028},
    {"parenright", 0x0029},     {"radical", 0x221A},         {"slash", 0x002F},
};
// Each sized delimiter takes all four suffixes: "parenleft" yields "parenleftbig" through
// "parenleftBigg", each mapped to U+0028.
constexpr const char* kSizeSuffixes[] = {"big", "Big", "bigg", "Bigg"};

constexpr Extra kDisplayOperators[] = {
    {"circledot", 0x2299},  {"circlemultiply", 0x2297}, {"circleplus", 0x2295}, {"contintegral", 0x222E},
    {"coproduct", 0x2210},  {"integral", 0x222B},       {"intersection", 0x22C2}, {"logicaland", 0x2227},
    {"logicalor", 0x2228},  {"product", 0x220F},        {"summation", 0x2211}, {"union", 0x22C3},
    {"unionmulti", 0x228E}, {"unionsq", 0x2294},
};
constexpr const char* kDisplaySuffixes[] = {"display", "text"};

constexpr Extra kFurtherNames[] = {
    {"radicalbt", 0x221A},         {"radicaltp", 0x221A},          {"radicalvertex", 0x221A},
    {"hatwide", 0x0302},           {"hatwider", 0x0302},           {"hatwidest", 0x0302},
    {"tildewide", 0x02DC},         {"tildewider", 0x02DC},         {"tildewidest", 0x02DC},
    {"ilde", 0x02DC},              {"vextenddouble", 0x2225},      {"vextendsingle", 0x2223},
    {"bracehtipdownleft", 0xFE37}, {"bracehtipdownright", 0xFE37}, {"bracehtipupleft", 0xFE38},
    {"bracehtipupright", 0xFE38},  {"angbracketleft", 0x3008},     {"angbracketright", 0x3009},
    {"f_f", 0xFB00},               {"f_i", 0xFB01},                {"f_l", 0xFB02},
    {"f_f_i", 0xFB03},             {"f_f_l", 0xFB04},              {"euro", 0x20AC},
    {"blank", 0x2423},             {"intercal", 0x1D40},           {"dblintegral", 0x222C},
    {"tackdown", 0x22A4},          {"tackleft", 0x22A3},           {"harpoonleftbarbup", 0x21BC},
    {"harpoonrightbarbup", 0x21C0}, {"controlNULL", 0x0000},       {"controlSOT", 0x02DC},
    // TeX's slash overlaid on the next symbol (\neq is negationslash then "=").
    {"negationslash", 0x0338},
};

// Producer names added last, over whatever the lists say.
constexpr Extra kOverrides[] = {{"C21", 0x2265}, {"C25", 0x2248}, {"C19", 0x007E}, {"C24", 0x007E}};

// Names built from a base and a suffix need storage that outlives the map's string_views.
const std::vector<std::string>& composed_names() {
  // A function-local static, built once on first use; its strings never move afterwards, so the
  // map's views into them stay valid. Delimiters by suffix, then operators by suffix:
  // build_glyph_list walks them in exactly this order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& d : kSizedDelimiters)
      for (const char* s : kSizeSuffixes) out.push_back(std::string(d.name) + s);
    for (const auto& d : kDisplayOperators)
      for (const char* s : kDisplaySuffixes) out.push_back(std::string(d.name) + s);
    return out;
  }();
  return names;
}

const GlyphNameMap& glyph_map() {
  // Overrides use operator[], so they replace whatever the lists gave: "C19" ends as U+007E.
  static const GlyphNameMap map = [] {
    GlyphNameMap m = build_glyph_list();
    for (const auto& o : kOverrides) m[o.name] = o.value;
    return m;
  }();
  return map;
}

// Rejects an empty string and any non-hex character, and stops once the value passes 32 bits, so a
// long digit string cannot overflow the accumulator.
bool parse_hex(std::string_view s, uint64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

// Noncharacters ("uniFFFF") name nothing a text may hold.
bool is_character(uint64_t v) {
  return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF) && !unicode::is_noncharacter(static_cast<char32_t>(v));
}

}  // namespace

GlyphNameMap build_glyph_list() {
  GlyphNameMap m;
  m.reserve(kGlyphListSize + kTexGlyphListSize + 120);
  // emplace keeps the first value when a name repeats.
  for (size_t i = 0; i < kGlyphListSize; ++i) m.emplace(kGlyphList[i].name, kGlyphList[i].value);
  const auto& composed = composed_names();
  // k must step through composed_names() in its build order, or a name would get another base's
  // value.
  size_t k = 0;
  for (const auto& d : kSizedDelimiters)
    for (size_t s = 0; s < std::size(kSizeSuffixes); ++s) m[composed[k++]] = d.value;
  for (const auto& d : kDisplayOperators)
    for (size_t s = 0; s < std::size(kDisplaySuffixes); ++s) m[composed[k++]] = d.value;
  // Assignment replaces earlier values: "angbracketleft" ends at U+3008, not the delimiter table's
  // U+2329.
  for (const auto& f : kFurtherNames) m[f.name] = f.value;
  // Without these, a glyph a math font names (its prime at the code of "0") read as the
  // character its code has in a standard encoding.
  for (size_t i = 0; i < kTexGlyphListSize; ++i) m.emplace(kTexGlyphList[i].name, kTexGlyphList[i].value);
  return m;
}

std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
  const GlyphNameMap& map = glyph_map();
  if (auto it = map.find(name); it != map.end()) return it->second;
  // Only map lookups use the part before the first period ("a.sc" gives 'a'); the "u" form below
  // strips nothing, so "u1F600.alt" gives none.
  if (auto dot = name.find('.'); dot != std::string_view::npos) {
    if (auto it = map.find(name.substr(0, dot)); it != map.end()) return it->second;
  }
  // Only four digits after "uni" are read: "uni00410042" gives U+0041, and "uni0041.sc" resolves
  // here. U+F000..U+F0FF shift down by 0xF000, so "uniF041" gives U+0041. Non-hex digits fall
  // through to the "u" form.
  if (name.starts_with("uni") && name.size() >= 7) {
    std::string_view digits = name.substr(3, 4);
    uint64_t v;
    if (parse_hex(digits, v)) {
      if (v >= 0xF000 && v <= 0xF0FF) v -= 0xF000;
      if (is_character(v)) return static_cast<char32_t>(v);
      return std::nullopt;
    }
  }
  // All hex after "u" is read and not shifted, so "uF041" stays U+F041; a non-hex tail like
  // "unicorn" gives none.
  if (name.size() >= 5 && name.front() == 'u') {
    uint64_t v;
    if (parse_hex(name.substr(1), v) && is_character(v)) return static_cast<char32_t>(v);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pagewright::glyph_names
