#include <fmt/format.h>

#include "extractor/fonts/loading.h"
#include "extractor/fonts/standard_metrics.h"
#include "glyph_names/glyph_names.h"
#include "log/log.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

std::optional<unsigned> numbered_name(std::string_view name) {
  size_t letters = 0;
  while (letters < name.size() && letters < 3 && ((name[letters] | 0x20) >= 'a' && (name[letters] | 0x20) <= 'z'))
    ++letters;
  if (letters == 0 || letters > 2 || letters == name.size() || name.size() - letters > 3) return std::nullopt;
  unsigned n = 0;
  for (char c : name.substr(letters)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

namespace {
constexpr const char* kTarget = "pagewright::extractor::fonts";

bool is_gid_name(std::string_view name) {
  if (name.size() <= 3 || !name.starts_with("gid")) return false;
  for (char c : name.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

// Bitmap fonts of TeX (pdfTeX's Type 3 fonts) name every glyph by its code ("/a70" at 70):
// such names say nothing of the character, and read as dingbat names they would turn a
// whole paper into ornaments. When every name of the array is of that kind (".notdef" apart),
// the code itself is read as the character, as the font's TeX encoding mostly agrees with
// Latin-1 on letters, digits and punctuation; the control codes stay unknown unless the font
// shows itself a text font (`add_tex_font_codes`).
bool names_are_codes(Handle diffs) {
  size_t numbered = 0;
  bool all = true;
  for_each_difference(diffs, [&](uint8_t code, const std::string& glyph) {
    if (glyph == ".notdef") return true;
    auto number = numbered_name(glyph);
    all = number && *number == code;
    numbered += all ? 1 : 0;
    return all;
  });
  return all && numbered >= 2;
}

std::optional<char32_t> code_as_character(uint8_t code) {
  if ((code > 0x20 && code < 0x7F) || code > 0xA0) return code;
  return std::nullopt;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::optional<EncodingDifferences> parse_differences(Handle encoding, const std::optional<std::string>& base_font) {
  auto diffs = objects::deref_array(encoding.getKey("/Differences"));
  if (!diffs) return std::nullopt;
  EncodingDifferences out;
  size_t ligatures = 0;
  const bool debug = log::enabled(log::Level::Debug);
  const bool by_code = names_are_codes(*diffs);
  for_each_difference(*diffs, [&](uint8_t code, const std::string& glyph) {
    std::optional<char32_t> c =
        by_code ? (glyph == ".notdef" ? std::nullopt : code_as_character(code)) : glyph_names::glyph_name_to_unicode(glyph);
    if (!c && base_font) {
      std::string_view base = *base_font;
      if (auto plus = base.find('+'); plus != std::string_view::npos) base = base.substr(plus + 1);
      if (equals_nocase(base, "aptos") && glyph == "g431") c = 0xFB00;
    }
    if (c && *c >= 0xFB00 && *c <= 0xFB04) {
      ++ligatures;
      if (debug) log::write(log::Level::Debug, kTarget, fmt::format("  Differences: code=0x{:02X} glyph={} (ligature)", code, glyph));
    }
    if (is_gid_name(glyph)) out.gid_codes.push_back(code);
    if (c) out.code_to_unicode[code] = *c;
    else if (debug)
      log::write(log::Level::Debug, kTarget, fmt::format("  Differences: code=0x{:02X} glyph={} (unmapped)", code, glyph));
    return true;
  });
  if (debug && ligatures > 0)
    log::write(log::Level::Debug, kTarget,
               fmt::format("  Differences: {} total entries, {} ligatures", out.code_to_unicode.size(), ligatures));
  if (debug && !out.gid_codes.empty())
    log::write(log::Level::Debug, kTarget,
               fmt::format("  Differences: {} gid-encoded glyphs (decodable only via ToUnicode)", out.gid_codes.size()));
  return out;
}

std::optional<EncodingDifferences> encoding_differences(Handle font) {
  if (!font.hasKey("/Encoding")) return std::nullopt;
  auto base = objects::name_text(font.getKey("/BaseFont"));
  Handle enc = font.getKey("/Encoding");
  if (enc.isName()) return std::nullopt;
  auto dict = objects::deref_dict(enc);
  if (!dict) return std::nullopt;
  auto out = parse_differences(*dict, base);
  if (out) add_tex_font_codes(font, *dict, *out);
  return out;
}

FontCodeMaps font_code_map(const FontMap& fonts, const tounicode::FontCMaps& font_cmaps) {
  FontCodeMaps out;
  for (auto [key, font] : fonts) {
    try {
      auto diffs = encoding_differences(font);
      if (!diffs) continue;
      if (!diffs->gid_codes.empty()) {
        bool decodable = false;
        if (auto ref = objects::reference_id(font.getKey("/ToUnicode"))) {
          if (auto it = font_cmaps.find(ref->number); it != font_cmaps.end()) {
            for (uint8_t code : diffs->gid_codes) {
              auto text = tounicode::cmap_lookup(it->second.main, code);
              if (text && !text->empty() && text->find("\xEF\xBF\xBD") == std::string::npos) {
                decodable = true;
                break;
              }
            }
          }
        }
        if (!decodable) out.has_undecodable_gid_font = true;
      }
      if (!diffs->code_to_unicode.empty()) out.code_maps.emplace(font_name_text(key), std::move(diffs->code_to_unicode));
    } catch (const std::exception&) {
    }
  }
  return out;
}

namespace {

// The own encoding of the font's embedded Type 1 or CFF program, read once per program.
std::optional<std::array<char32_t, 256>> program_encoding(Handle font, FontMapSources& sources) {
  auto descriptor = objects::deref_dict(font.getKey("/FontDescriptor"));
  if (!descriptor) return std::nullopt;
  Handle program = descriptor->getKey("/FontFile");
  if (!program.isIndirect()) program = descriptor->getKey("/FontFile3");
  auto id = objects::reference_id(program);
  if (!id) return std::nullopt;
  auto [it, fresh] = sources.program_encodings.try_emplace(*id);
  if (!fresh) return it->second;
  // The program the font's style has just read, as a rule.
  if (!held_program_bytes(program, false, sources)) return std::nullopt;
  const font_program::Face* face = held_program_face(sources);
  if (!face) return std::nullopt;
  auto map = font_program::builtin_encoding_code_map(*face);
  if (!map) return std::nullopt;
  std::array<char32_t, 256> table{};
  for (const auto& [code, text] : map->char_map) {
    size_t pos = 0;
    char32_t c = code < 256 && !text.empty() ? unicode::next_char(text, pos) : 0;
    // One character per code; the rare multi-letter glyph name stays undefined.
    if (pos == text.size()) table[code] = c;
  }
  it->second = table;
  return table;
}

bool symbolic_descriptor(Handle font) {
  auto descriptor = objects::deref_dict(font.getKey("/FontDescriptor"));
  if (!descriptor) return false;
  auto flags = objects::integer_resolved(descriptor->getKey("/Flags"));
  return flags && (*flags & 4) != 0;
}

}  // namespace

std::optional<FontEncoding> font_encoding(Handle font, FontMapSources& sources) {
  Handle subtype = font.getKey("/Subtype");
  if (objects::is_name(subtype, "Type0")) return std::nullopt;
  auto base_font = objects::name_text(font.getKey("/BaseFont"));
  Handle enc = font.getKey("/Encoding");
  std::array<char32_t, 256> table = base_encoding_table(BaseEncoding::Standard);
  std::bitset<256> named;
  // The font's own encoding: that of a symbolic standard font, else (when `program` is set)
  // that of its embedded Type 1 or CFF program, where TeX's fonts keep their ligatures,
  // Greek and math symbols.
  auto builtin = [&](bool program) {
    bool any = false;
    if (auto symbolic = base_font ? symbolic_builtin_encoding(*base_font) : std::nullopt) {
      for (size_t code = 0; code < 256; ++code) {
        if (char32_t c = (*symbolic)[code]) {
          if (!any) table.fill(0);
          any = true;
          table[code] = c;
          named.set(code);
        }
      }
    }
    if (any || !program) return;
    if (auto own = program_encoding(font, sources)) {
      table = *own;
      for (size_t code = 0; code < 256; ++code) named.set(code, table[code] != 0);
    }
  };
  // Codes a standard encoding leaves undefined (WinAnsi's control codes) show the glyph the
  // embedded program's own encoding puts there, as renderers draw it: its name says what it is.
  auto standard = [&](BaseEncoding base) {
    table = base_encoding_table(base);
    auto own = program_encoding(font, sources);
    if (!own) return;
    for (size_t code = 0; code < 256; ++code) {
      if (table[code] != 0 || (*own)[code] == 0) continue;
      table[code] = (*own)[code];
      named.set(code);
    }
  };
  if (auto name = objects::name_text(enc)) {
    auto base = base_encoding_by_name(*name);
    if (!base) return std::nullopt;  // a CMap name or an unknown encoding
    standard(*base);
    return FontEncoding(table, named);
  }
  if (auto dict = objects::deref_dict(enc)) {
    if (auto base_name = objects::name_text(dict->getKey("/BaseEncoding")); base_name && base_encoding_by_name(*base_name)) {
      standard(*base_encoding_by_name(*base_name));
    } else {
      // Without a base, Differences apply to the standard encoding, or to the font's own
      // when it is symbolic.
      builtin(symbolic_descriptor(font));
    }
    if (auto diffs = parse_differences(*dict, base_font)) {
      for (const auto& [code, c] : diffs->code_to_unicode) {
        table[code] = c;
        named.set(code);
      }
    }
    return FontEncoding(table, named);
  }
  builtin(true);
  return FontEncoding(table, named);
}

}  // namespace pagewright::fonts
