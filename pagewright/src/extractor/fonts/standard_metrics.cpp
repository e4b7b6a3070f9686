/*
 * Maps a PDF base font name to one of the built-in standard-font width tables. For Symbol and
 * ZapfDingbats it can also build a 256-entry code-to-character encoding. Both lookups go through
 * choose, which normalizes the name first, so subset-tagged and mixed-case names resolve alike.
 * table_width then finds one character's width in a chosen table by binary search.
 */
#include "extractor/fonts/standard_metrics.h"

#include <algorithm>
#include <string>

namespace pagewright::fonts {

namespace {

// Drops a subset tag (six capitals and a plus) and lowers ASCII letters only, so
// "ABCDEF+Times-BoldItalic" becomes "times-bolditalic".
std::string normalized(std::string_view name) {
  if (name.size() >= 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.remove_prefix(7);
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

enum class Face { None, Courier, Helvetica, HelveticaBold, TimesRoman, TimesBold, TimesItalic, TimesBoldItalic,
                  Symbol, ZapfDingbats };

// Substring tests run in order and the first family found wins. Every Courier name, bold or
// oblique, gets the one Courier face, Helvetica and Arial ignore italic, and only Times tells all
// four styles apart. Symbol and ZapfDingbats must match whole normalized names.
Face choose(std::string_view base_font) {
  std::string s = normalized(base_font);
  bool bold = s.find("bold") != std::string::npos;
  bool italic = s.find("italic") != std::string::npos || s.find("oblique") != std::string::npos;
  if (s.find("courier") != std::string::npos) return Face::Courier;
  if (s.find("helvetica") != std::string::npos || s.find("arial") != std::string::npos)
    return bold ? Face::HelveticaBold : Face::Helvetica;
  if (s.find("times") != std::string::npos) {
    if (bold && italic) return Face::TimesBoldItalic;
    if (bold) return Face::TimesBold;
    if (italic) return Face::TimesItalic;
    return Face::TimesRoman;
  }
  if (s == "symbol" || s == "symbolmt" || s == "symbolitc") return Face::Symbol;
  if (s == "dingbats" || s == "zapfdingbats" || s == "itczapfdingbats" || s == "zapfdingbatsitc")
    return Face::ZapfDingbats;
  return Face::None;
}

}  // namespace

std::optional<WidthTable> base14_width_table(std::string_view base_font) {
  switch (choose(base_font)) {
    case Face::Courier: return WidthTable{kCourier, kCourierSize};
    case Face::Helvetica: return WidthTable{kHelvetica, kHelveticaSize};
    case Face::HelveticaBold: return WidthTable{kHelveticaBold, kHelveticaBoldSize};
    case Face::TimesRoman: return WidthTable{kTimesRoman, kTimesRomanSize};
    case Face::TimesBold: return WidthTable{kTimesBold, kTimesBoldSize};
    case Face::TimesItalic: return WidthTable{kTimesItalic, kTimesItalicSize};
    case Face::TimesBoldItalic: return WidthTable{kTimesBoldItalic, kTimesBoldItalicSize};
    case Face::Symbol: return WidthTable{kSymbolWidths, kSymbolWidthsSize};
    case Face::ZapfDingbats: return WidthTable{kZapfDingbatsWidths, kZapfDingbatsWidthsSize};
    case Face::None: break;
  }
  return std::nullopt;
}

// Codes of 256 and over are skipped, a code listed twice keeps its last character, and codes never
// listed stay 0.
std::optional<SymbolicEncoding> symbolic_builtin_encoding(std::string_view base_font) {
  const CodeEntry* table = nullptr;
  size_t size = 0;
  switch (choose(base_font)) {
    case Face::Symbol: table = kSymbolEncoding, size = kSymbolEncodingSize; break;
    case Face::ZapfDingbats: table = kZapfDingbatsEncoding, size = kZapfDingbatsEncodingSize; break;
    default: return std::nullopt;
  }
  SymbolicEncoding out{};
  for (size_t i = 0; i < size; ++i) {
    if (table[i].code < out.size()) out[table[i].code] = static_cast<char32_t>(table[i].unicode);
  }
  return out;
}

// lower_bound needs the table's entries in ascending unicode order. A character with no exact
// entry gets none, not a neighbour's width.
std::optional<uint32_t> table_width(const WidthTable& table, char32_t c) {
  auto end = table.entries + table.size;
  auto it = std::lower_bound(table.entries, end, static_cast<uint32_t>(c),
                             [](const WidthEntry& e, uint32_t u) { return e.unicode < u; });
  if (it != end && it->unicode == c) return it->width;
  return std::nullopt;
}

}  // namespace pagewright::fonts
