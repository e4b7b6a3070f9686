/*
 * Turns the bytes of a shown string into UTF-8 text for one font. font_decoding looks the font up
 * once in the page's tables and returns a FontDecoding that points into them. decode_text then
 * tries a fixed order of readings and the first that gives text wins: the inline and keyed maps,
 * the Differences code map, UTF-16 and UTF-8 readings, the font's encoding, symbol-font
 * private-use values, and last the bytes themselves. The winning text then goes through the
 * private-use remap, the math-symbol remap and the cp1252 pass. The caller's MapChoices is kept
 * across calls and carries each font's choice between its main and second maps.
 */
#include "extractor/fonts/decode.h"

#include <fmt/format.h>

#include "log/log.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

namespace {

constexpr const char* kTarget = "pagewright::extractor::fonts";

bool has_replacement(std::string_view s) { return s.find("\xEF\xBF\xBD") != std::string_view::npos; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Drops a subset tag, meaning everything up to and including the first '+', so "ABCDEF+Name" gives
// "Name"; a name without '+' comes back whole.
std::string_view after_plus(std::string_view s) {
  auto plus = s.find('+');
  return plus == std::string_view::npos ? s : s.substr(plus + 1);
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

}  // namespace

// Two-byte fonts are never text fonts, and a font with no base name always is. Otherwise the name,
// with its tag stripped and lowercased, rules the font out when it starts with one of the listed
// prefixes or contains one of the listed words. The result decides whether the fallbacks use
// cp1252_high's characters.
bool is_text_font(bool two_byte, const std::optional<std::string>& base_font) {
  if (two_byte) return false;
  if (!base_font) return true;
  std::string name = lower_ascii(after_plus(*base_font));
  if (name.size() >= 3 && (name.starts_with("cmr") || name.starts_with("cmb"))) return false;
  if (name.size() >= 4) {
    for (std::string_view p : {"cmmi", "cmsy", "cmex", "cmtt", "cmss", "cmti", "ecrm", "ecbx", "ecti", "tcrm", "tctt",
                               "msam", "msbm", "ttdc"}) {
      if (name.starts_with(p)) return false;
    }
  }
  for (std::string_view m : {"math", "symbol", "dingbat", "emoji"}) {
    if (name.find(m) != std::string::npos) return false;
  }
  return true;
}

// This applies only to base names containing symbol, wingdings or zapfdingbats; the match is
// anywhere in the name, so the tag needs no stripping. Each byte from 0x20 up becomes U+F000 plus
// the byte, so 0x41 gives U+F041, which remap_symbol_private_use later brings back down. Bytes
// below 0x20 are dropped, and a string made only of them gives none.
std::optional<std::string> symbol_font_text(std::string_view bytes, const std::optional<std::string>& base_font) {
  if (!base_font) return std::nullopt;
  std::string name = lower_ascii(*base_font);
  if (name.find("symbol") == std::string::npos && name.find("wingdings") == std::string::npos &&
      name.find("zapfdingbats") == std::string::npos)
    return std::nullopt;
  std::string out;
  for (unsigned char b : bytes) {
    if (b >= 0x20) unicode::append_utf8(out, 0xF000 + b);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string bytes_as_text(std::string_view bytes, bool text_font) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    char32_t w = text_font ? unicode::cp1252_high(b) : 0;
    unicode::append_utf8(out, w ? w : b);
  }
  return out;
}

std::string encoded_or_bytes(std::string_view bytes, const FontEncoding& encoding, bool text_font) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (char32_t c = encoding.at(b)) unicode::append_utf8(out, c);
    else out += bytes_as_text(std::string_view(reinterpret_cast<const char*>(&b), 1), text_font);
  }
  return out;
}

// Moves U+F020–U+F0FF back down by 0xF000, so U+F041 gives 'A'. The four listed values instead
// become a bullet (U+2022) or a check mark (U+2713), and every other character passes unchanged.
std::string remap_symbol_private_use(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (c == 0xF0A1 || c == 0xF0A7 || c == 0xF0B7) c = 0x2022;
    else if (c == 0xF0FC) c = 0x2713;
    else if (c >= 0xF020 && c <= 0xF0FF) c -= 0xF000;
    unicode::append_utf8(out, c);
  }
  return out;
}

std::string remap_tex_math_symbols(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    switch (c) {
      case 0xBC: out += '='; break;
      case 0xBD: out += '-'; break;
      case 0xDE: out += ')'; break;
      case 0xF0: out += '('; break;
      case 0xFE: out += '+'; break;
      default: unicode::append_utf8(out, c);
    }
  }
  return out;
}

std::string apply_cp1252_controls(std::string text, bool text_font) {
  // In UTF-8, all of U+0080–U+009F are encoded as 0xC2 followed by 0x80–0x9F. Text without a 0xC2
  // byte therefore holds none of them and is returned untouched.
  if (!text_font || text.find('\xC2') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  bool changed = false;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (c >= 0x80 && c <= 0x9F) {
      if (char32_t w = unicode::cp1252_high(static_cast<uint8_t>(c))) {
        c = w;
        changed = true;
      }
    }
    unicode::append_utf8(out, c);
  }
  return changed ? out : text;
}

// A table that is null, or that lacks the font name, leaves the matching part null, and decoding
// then skips the steps that need that part.
FontDecoding font_decoding(const std::string& font_name, std::optional<std::string> base_font,
                           const DecodeTables& tables) {
  FontParts parts;
  if (tables.fonts) {
    if (auto it = tables.fonts->find(font_name); it != tables.fonts->end()) parts.info = &it->second;
  }
  if (tables.code_maps) {
    if (auto it = tables.code_maps->find(font_name); it != tables.code_maps->end()) parts.code_map = &it->second;
  }
  if (tables.encodings) {
    if (auto it = tables.encodings->find(font_name); it != tables.encodings->end()) parts.encoding = &it->second;
  }
  if (tables.inline_cmaps) {
    if (auto it = tables.inline_cmaps->find(font_name); it != tables.inline_cmaps->end()) parts.inline_cmap = &it->second;
  }
  return font_decoding(font_name, std::move(base_font), parts, tables.font_cmaps, tables.cmap_keys);
}

FontDecoding font_decoding(const std::string& font_name, std::optional<std::string> base_font, const FontParts& parts,
                           const tounicode::FontCMaps* font_cmaps,
                           const std::unordered_map<std::string, uint32_t>* cmap_keys) {
  FontDecoding font;
  font.font_name = font_name;
  font.base_font = std::move(base_font);
  font.info = parts.info;
  font.text_font = is_text_font(font.info && font.info->two_byte, font.base_font);
  font.code_map = parts.code_map;
  font.encoding = parts.encoding;
  font.inline_cmap = parts.inline_cmap;
  font.cmap_keys = cmap_keys;
  // has_cmap_key is set whenever the name has a key, even if font_cmaps lacks that key and
  // keyed_cmap stays null. In that case decode_text refuses to fall back to the byte-per-character
  // reading in its encoding step.
  if (cmap_keys) {
    if (auto key = cmap_keys->find(font_name); key != cmap_keys->end()) {
      font.has_cmap_key = true;
      if (font_cmaps) {
        if (auto it = font_cmaps->find(key->second); it != font_cmaps->end()) font.keyed_cmap = &it->second;
      }
    }
  }
  if (font.base_font) {
    std::string_view b = after_plus(*font.base_font);
    font.tex_math_symbols = b.size() == 17 && lower_ascii(b) == "texcmmathssymbols";
  }
  return font;
}

std::optional<std::string> decode_text(const std::string* operand, const std::string& font_name,
                                       const std::optional<std::string>& base_font, const DecodeTables& tables,
                                       MapChoices& map_choices) {
  return decode_text(operand, font_decoding(font_name, base_font, tables), map_choices);
}

std::optional<std::string> decode_text(const std::string* operand, const FontDecoding& font, MapChoices& map_choices) {
  if (!operand) return std::nullopt;
  std::string_view bytes = *operand;
  const bool two_byte = font.info && font.info->two_byte;
  std::string widened;
  // Codes of one and two bytes (GBK-EUC-H) become byte pairs, as the font's maps key them.
  if (font.info && font.info->mixed_codes) bytes = widened = widen_codes(bytes, *font.info);
  const size_t n = bytes.size();
  const bool text_font = font.text_font;
  const CodeMap* code_map = font.code_map;
  const FontEncoding* encoding = font.encoding;
  const std::string& font_name = font.font_name;
  const std::optional<std::string>& base_font = font.base_font;
  const bool debug = log::enabled(log::Level::Debug);

  // `tried` records that a map was consulted and gave nothing. Later, that makes the encoding step
  // give none rather than a guess.
  auto found = [&]() -> std::optional<std::string> {
    DecodeContext ctx{font_name, code_map, text_font, font.cmap_keys, map_choices, encoding};
    bool tried = false;
    if (font.inline_cmap) {
      if (auto t = decode_with_entry(*font.inline_cmap, bytes, ctx)) return t;
      tried = true;
    }
    const bool has_key = font.has_cmap_key;
    if (font.keyed_cmap) {
      if (auto t = decode_with_entry(*font.keyed_cmap, bytes, ctx)) return t;
      tried = true;
    }
    bool high = false;
    for (unsigned char b : bytes) high = high || b >= 0x80;
    if (two_byte && high) {
      std::string out;
      // A two-byte font with high bytes that no map read gives one U+FFFD per byte pair, with at
      // least one; for example, five bytes give two.
      for (size_t i = 0; i < std::max<size_t>(1, n / 2); ++i) out += "\xEF\xBF\xBD";
      return out;
    }
    // The Differences map is used only when at least one byte appears in it; otherwise the string
    // falls to the readings below. Bytes below 0x20 that neither the map nor the encoding gives
    // are dropped, and an all-dropped string also falls through.
    if (code_map && n > 0 && !code_map->empty()) {
      bool any = false;
      for (unsigned char b : bytes) any = any || code_map->contains(b);
      if (any) {
        std::string out;
        for (unsigned char b : bytes) {
          if (auto it = code_map->find(b); it != code_map->end()) unicode::append_utf8(out, it->second);
          // Codes the Differences leave out keep the glyph the font's own encoding names
          // there (a symbolic font's program: TeX's ligatures, Greek and symbols), not the
          // character of the code's position.
          else if (char32_t named = encoding ? encoding->named_at(b) : 0) unicode::append_utf8(out, named);
          // Unnamed control codes are what the base encoding says of them.
          else if (b < 0x20 && encoding && encoding->at(b) != 0) unicode::append_utf8(out, encoding->at(b));
          else if (b < 0x20) continue;
          else {
            char32_t w = text_font ? unicode::cp1252_high(b) : 0;
            unicode::append_utf8(out, w ? w : b);
          }
        }
        if (!out.empty()) return out;
      }
    }
    // A leading FE FF byte-order mark means the rest is read as big-endian UTF-16, with units that
    // cannot be read shown as U+FFFD.
    if (n >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
      std::string out = text_utils::utf16_to_string_lossy(text_utils::be_u16_units(bytes.substr(2)));
      if (debug && has_replacement(out))
        log::write(log::Level::Debug, kTarget,
                   fmt::format("utf16 loss produced replacement for font={} bytes_len={}", font_name, n));
      return out;
    }
    // Without a mark, a string of even length and at least four bytes whose zero bytes exceed a
    // quarter of its length is tried as UTF-16. That reading is kept only if text_score finds it
    // positive: for example, 00 41 00 42 reads as "AB" and scores 2.
    if (n % 2 == 0 && n >= 4) {
      size_t zeros = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
      if (4 * zeros > n) {
        std::string out = text_utils::utf16_to_string_lossy(text_utils::be_u16_units(bytes));
        if (text_score(out) > 0) return out;
      }
    }
    // Only strings with a high byte take this step, so plain ASCII strings still go through the
    // encoding.
    if (high && unicode::is_valid_utf8(bytes)) return std::string(bytes);
    if (encoding) {
      if (auto decoded = encoding->decode(bytes)) {
        std::string t = apply_cp1252_controls(std::move(*decoded), text_font);
        if (!has_replacement(t)) return t;
        if (debug) {
          log::write(log::Level::Debug, kTarget,
                     fmt::format("decode_text produced replacement for font={} bytes_len={}", font_name, n));
          if (n <= 8)
            log::write(log::Level::Debug, kTarget,
                       fmt::format("decode_text replacement bytes font={} base={} hex={}", font_name,
                                   base_font ? fmt::format("Some(\"{}\")", *base_font) : std::string("None"),
                                   hex(bytes)));
        }
        // The codes the encoding defines keep their characters; only the others are read
        // as bytes. A glyph the font names is never the character of its code's position.
        bool printable = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        // An all-printable-ASCII string always gets the per-byte mix, even when a map was tried.
        if (printable) return encoded_or_bytes(bytes, *encoding, text_font);
        if (auto s = symbol_font_text(bytes, base_font)) return s;
        if (tried || has_key) return std::optional<std::string>{std::nullopt};
        return encoded_or_bytes(bytes, *encoding, text_font);
      }
    }
    if (auto s = symbol_font_text(bytes, base_font)) return s;
    return bytes_as_text(bytes, text_font);
  };

  // `found` gives none only from the encoding step's last rule.
  std::optional<std::string> text = found();
  if (!text) return std::nullopt;
  // The UTF-8 pairs 0xEF 0x80 through 0xEF 0x83 begin exactly the characters U+F000–U+F0FF, so the
  // remap runs only when one of those may be present.
  if (text->find("\xEF\x80") != std::string::npos || text->find("\xEF\x83") != std::string::npos ||
      text->find("\xEF\x81") != std::string::npos || text->find("\xEF\x82") != std::string::npos) {
    *text = remap_symbol_private_use(*text);
  }
  if (font.tex_math_symbols) *text = remap_tex_math_symbols(*text);
  // This last pass covers every reading, so a text font's U+0080–U+009F are replaced whichever
  // step produced them.
  return apply_cp1252_controls(std::move(*text), text_font);
}

}  // namespace pagewright::fonts
