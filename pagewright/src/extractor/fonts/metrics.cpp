/*
 * Builds per-font width tables, keyed by resource name, and Type 3 glyph scales from a resource
 * font map. load_font dispatches on /Subtype: Type1, MMType1 and TrueType read FirstChar, LastChar
 * and Widths, and fall back to a standard-14 width table when these are absent. Type3 reads only
 * the Widths, and Type0 reads the first descendant's DW and W. A font whose reading throws is left
 * out of the table rather than failing the whole map. type3_font_matrix separately derives a glyph
 * height for each Type 3 font and keeps only heights far from one.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "extractor/fonts/loading.h"
#include "extractor/fonts/standard_metrics.h"
#include "loader/limits.h"
#include "log/log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

using objects::deref_array;
using objects::deref_dict;

std::string font_name_text(const std::string& key_bytes) { return unicode::lossy_utf8(key_bytes); }

namespace {

// Keeps the two's-complement low 16 bits, so out-of-range values wrap instead of clamping: -1
// gives 65535 and 70000 gives 4464.
uint16_t low16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF); }
uint16_t clamp16(double v) { return saturating_cast<uint16_t>(v); }

// A width operand: integer (low 16 bits) or real (clamped and truncated).
std::optional<uint16_t> width_value(Handle h) {
  if (h.isInteger()) return low16(h.getIntValue());
  if (h.isReal()) return clamp16(h.getNumericValue());
  return std::nullopt;
}

std::optional<std::string> base_font_name(Handle font) {
  return objects::name_text(font.getKey("/BaseFont"));
}

}  // namespace

// Needs all three of FirstChar, LastChar and Widths, else none, so the caller can fall back.
// Widths[i] belongs to code FirstChar+i, and entries past LastChar are ignored: FirstChar 32,
// LastChar 34 and Widths [250 333 408 500] give codes 32 to 34 and drop the 500. A non-numeric
// entry still uses up its code.
std::optional<FontInfo> load_simple_font_metrics(Handle font) {
  auto first = objects::integer_resolved(font.getKey("/FirstChar"));
  auto last = objects::integer_resolved(font.getKey("/LastChar"));
  auto widths = deref_array(font.getKey("/Widths"));
  if (!first || !last || !widths) return std::nullopt;
  uint16_t first_code = low16(*first), last_code = low16(*last);
  FontInfo info;
  int n = widths->getArrayNItems();
  for (int i = 0; i < n; ++i) {
    uint16_t code = static_cast<uint16_t>(first_code + static_cast<uint16_t>(i));
    if (code > last_code) break;
    Handle item = objects::resolve(widths->getArrayItem(i));
    if (auto w = width_value(item)) info.widths[code] = *w;
    // Sanity bound: a simple font has at most 65,536 codes.
    if (static_cast<size_t>(i) >= limits::max_width_insertions) break;
  }
  // The scale is the absolute value of FontMatrix[0] when that is a direct number, else 0.001 for
  // a 1000-unit glyph space.
  info.scale = 0.001f;
  if (auto matrix = deref_array(font.getKey("/FontMatrix")); matrix && matrix->getArrayNItems() > 0) {
    Handle m0 = matrix->getArrayItem(0);
    if (!m0.isIndirect() && m0.isReal()) info.scale = std::fabs(to_float(m0.getNumericValue()));
    else if (!m0.isIndirect() && m0.isInteger()) info.scale = std::fabs(static_cast<float>(m0.getIntValue()));
  }
  // Codes without a width get 0, and each code is read as one byte.
  info.default_width = 0;
  info.two_byte = false;
  return info;
}

// Only the first descendant font is read. DW sets the default width only when it is a direct
// number, else the default is 1000.
std::optional<FontInfo> load_type0_font(Handle font) {
  auto descendants = deref_array(font.getKey("/DescendantFonts"));
  if (!descendants || descendants->getArrayNItems() == 0) return std::nullopt;
  auto cid_font = deref_dict(descendants->getArrayItem(0));
  if (!cid_font) return std::nullopt;
  FontInfo info;
  info.default_width = 1000;
  Handle dw = cid_font->getKey("/DW");
  if (!dw.isIndirect()) {
    if (dw.isReal()) info.default_width = clamp16(dw.getNumericValue());
    else if (dw.isInteger()) info.default_width = low16(dw.getIntValue());
  }
  // W mixes two forms: "c [w1 w2 ...]" gives widths to consecutive CIDs from c, and "c_first
  // c_last w" gives one width to a range. So [1 [500 600] 10 12 250] gives CID 1→500, 2→600 and
  // 10, 11, 12→250. Indirect numbers count as non-numbers, and a stray non-number start is skipped
  // one slot at a time.
  if (auto w = deref_array(cid_font->getKey("/W"))) {
    auto num = [](Handle h) -> std::optional<uint16_t> {
      if (h.isIndirect()) return std::nullopt;
      return width_value(h);
    };
    const int n = w->getArrayNItems();
    size_t inserted = 0;
    // Caps the table at 65,536 insertions, a repeated CID counting again, so a huge range cannot
    // run unbounded.
    auto insert = [&](uint16_t cid, uint16_t width) {
      if (inserted > 65535) return false;
      info.widths[cid] = width;
      ++inserted;
      return true;
    };
    int p = 0;
    bool stop = false;
    while (!stop && p < n && inserted <= 65535) {
      auto c = num(w->getArrayItem(p));
      if (!c) {
        p += 1;
        continue;
      }
      if (p + 1 >= n) break;
      Handle next = w->getArrayItem(p + 1);
      if (auto c_last = num(next)) {
        if (p + 2 >= n) break;
        auto width = num(w->getArrayItem(p + 2));
        // A range without a numeric width is dropped as a whole, all three slots.
        if (!width) {
          p += 3;
          continue;
        }
        // A reversed range, where c_first exceeds c_last, inserts nothing.
        if (*c <= *c_last) {
          for (uint32_t cid = *c; cid <= *c_last; ++cid) {
            if (!insert(static_cast<uint16_t>(cid), *width)) {
              stop = true;
              break;
            }
          }
        }
        p += 3;
      } else if (auto list = deref_array(next)) {
        int k_max = list->getArrayNItems();
        for (int k = 0; k < k_max; ++k) {
          auto width = num(list->getArrayItem(k));
          if (!width) continue;
          if (!insert(static_cast<uint16_t>(*c + k), *width)) {
            stop = true;
            break;
          }
        }
        p += 2;
      } else {
        // A start followed by neither a number nor an array skips both slots.
        p += 2;
      }
    }
  }
  info.scale = 0.001f;
  // two_byte is set for every Type 0 font, whatever its Encoding.
  info.two_byte = true;
  return info;
}

// Widths read from the dictionary always win. Only a font without them, whose BaseFont has a
// standard-14 table, gets synthesized widths.
std::optional<FontInfo> base14_fallback_widths(Handle font, std::optional<FontInfo> record) {
  if (record) return record;
  auto base = base_font_name(font);
  if (!base) return std::nullopt;
  auto table = base14_width_table(*base);
  if (!table) return std::nullopt;
  CodeMap differences;
  if (auto d = encoding_differences(font)) differences = std::move(d->code_to_unicode);
  const auto symbolic = symbolic_builtin_encoding(*base);
  FontInfo info;
  // Each byte becomes a character by precedence: its Differences entry, then a nonzero entry of
  // the BaseFont's built-in symbolic encoding, then a nonzero Windows-1252 upper-range character,
  // else the byte itself. For example, byte 0x41 with none of these is looked up as U+0041.
  for (int code = 0; code < 256; ++code) {
    uint8_t b = static_cast<uint8_t>(code);
    char32_t c;
    if (auto it = differences.find(b); it != differences.end()) c = it->second;
    else if (symbolic && (*symbolic)[b]) c = (*symbolic)[b];
    else if (char32_t w = unicode::cp1252_high(b)) c = w;
    else c = b;
    // Soft hyphen and no-break space are looked up as hyphen-minus and space.
    if (c == 0xAD) c = 0x2D;
    if (c == 0xA0) c = 0x20;
    // Codes whose character has no width in the table are left out and take the default of 500.
    if (auto w = table_width(*table, c)) info.widths[b] = static_cast<uint16_t>(*w);
  }
  if (log::enabled(log::Level::Debug)) {
    log::write(log::Level::Debug, "pagewright::extractor::fonts",
               fmt::format("  base14 fallback widths for {} ({} codes mapped)", *base, info.widths.size()));
  }
  info.scale = 0.001f;
  info.default_width = 500;
  info.two_byte = false;
  return info;
}

namespace {

std::string encoding_description(Handle font) {
  if (!font.hasKey("/Encoding")) return "none";
  Handle enc = font.getKey("/Encoding");
  if (auto name = objects::name_text(enc)) return *name;
  if (enc.isIndirect()) return "ref(dict)";
  if (enc.isDictionary()) return "dict";
  return enc.unparse();
}

void log_font(const std::string& name, Handle font) {
  log::write(log::Level::Debug, "pagewright::extractor::fonts",
             fmt::format("font {:<10} sub={:<12} base={:<45} toUni={:<6} enc={:<20} cid={}", name,
                         objects::name_text(font.getKey("/Subtype")).value_or(""),
                         objects::name_text(font.getKey("/BaseFont")).value_or(""),
                         font.hasKey("/ToUnicode") ? "true" : "false", encoding_description(font),
                         font.hasKey("/DescendantFonts") ? "true" : "false"));
}

}  // namespace

// Subtypes other than the five named get no record and are absent from the table, as is any font
// whose logging or reading throws.
FontTable load_font(const FontMap& fonts) {
  FontTable table;
  const bool debug = log::enabled(log::Level::Debug);
  for (auto [key, font] : fonts) {
    std::optional<FontInfo> record;
    try {
      if (debug) log_font(font_name_text(key), font);
      Handle subtype = font.getKey("/Subtype");
      if (objects::is_name(subtype, "Type1") || objects::is_name(subtype, "MMType1") ||
          objects::is_name(subtype, "TrueType")) {
        record = base14_fallback_widths(font, load_simple_font_metrics(font));
      } else if (objects::is_name(subtype, "Type3")) {
        record = load_simple_font_metrics(font);
      } else if (objects::is_name(subtype, "Type0")) {
        record = load_type0_font(font);
      }
    } catch (const std::exception&) {
      record.reset();  // an unreadable font is left out
    }
    // Two keys that decode to the same text keep the first one's record, since emplace does not
    // overwrite.
    if (record) table.emplace(font_name_text(key), std::move(*record));
  }
  return table;
}

// Gives the glyph height of each Type 3 font per unit of font size, stored only when it is finite,
// nonzero and outside [0.25, 4]. Fonts that throw, or that lack a four-item FontMatrix or
// FontBBox, are skipped.
std::unordered_map<std::string, float> type3_font_matrix(const FontMap& fonts) {
  std::unordered_map<std::string, float> out;
  for (auto [key, font] : fonts) {
    try {
      if (!objects::is_name(font.getKey("/Subtype"), "Type3")) continue;
      auto matrix = deref_array(font.getKey("/FontMatrix"));
      auto bbox = deref_array(font.getKey("/FontBBox"));
      if (!matrix || !bbox || matrix->getArrayNItems() < 4 || bbox->getArrayNItems() < 4) continue;
      // Missing or non-numeric entries read as 0.
      auto val = [](Handle h) { return to_float(objects::number_resolved(h).value_or(0.0)); };
      float m2 = val(matrix->getArrayItem(2)), m3 = val(matrix->getArrayItem(3));
      float lly = val(bbox->getArrayItem(1)), ury = val(bbox->getArrayItem(3));
      // The height is the FontBBox's vertical extent scaled by the length of the matrix's second
      // column. Bbox [0 0 1000 1000] under [0.001 0 0 0.001 0 0] gives 1, so nothing is stored.
      float h = std::fabs(ury - lly) * std::sqrt(m3 * m3 + m2 * m2);
      // Some producers write a placeholder box ([0 0 1000 1000] under a matrix of 1): when the
      // glyphs advance by a small part of it, their widths tell the size (an em is about twice
      // the mean advance), else sizes come out a hundred times too large and words glue.
      if (auto widths = deref_array(font.getKey("/Widths"))) {
        const float m0 = val(matrix->getArrayItem(0)), m1 = val(matrix->getArrayItem(1));
        const int n = std::min(widths->getArrayNItems(), 256);
        double sum = 0;
        int counted = 0;
        for (int i = 0; i < n; ++i) {
          const float w = val(widths->getArrayItem(i));
          if (w > 0 && std::isfinite(w)) {
            sum += w;
            ++counted;
          }
        }
        // Only the first 256 positive, finite widths count toward the mean, scaled by the length
        // of the matrix's first column. With matrix [1 0 0 1], a bbox height of 1000 and widths
        // averaging 6, 1000 exceeds 30, so h becomes 12 and is stored.
        const float mean_advance = counted > 0 ? to_float(sum / counted) * std::sqrt(m0 * m0 + m1 * m1) : 0.0f;
        if (mean_advance > 0 && std::isfinite(mean_advance) && h > 5 * mean_advance) h = 2 * mean_advance;
      }
      if (std::isfinite(h) && h != 0 && (h < 0.25f || h > 4.0f)) out[font_name_text(key)] = h;
    } catch (const std::exception&) {
    }
  }
  return out;
}

}  // namespace pagewright::fonts
