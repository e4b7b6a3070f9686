/*
 * Reads a shown string through one font's map entry and scores candidate texts against each other.
 * decode_with_entry reads one-byte maps code by code, falling back to the glyphs the font names
 * and then to the byte itself. For two-byte maps, it weighs the main, second and third maps
 * against each other using text_score. The choice between the main and second maps is stored in
 * the caller's MapChoices under the font's map key, so evidence builds up across strings until the
 * choice is settled.
 */
#include <algorithm>

#include "extractor/fonts/decode.h"
#include "glyph_names/glyph_names.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

namespace {

bool has_replacement(std::string_view s) { return s.find("\xEF\xBF\xBD") != std::string_view::npos; }

std::optional<std::string> clean_lookup(const tounicode::ToUnicodeCMap& map, uint16_t code) {
  auto text = tounicode::cmap_lookup(map, code);
  if (text && !has_replacement(*text)) return text;
  return std::nullopt;
}

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// A map entry that gives a private-use value where the font's own glyph name says more.
bool private_use_only(std::string_view text) {
  size_t pos = 0;
  char32_t c = unicode::next_char(text, pos);
  return pos == text.size() && is_private_use(c) && !glyph_names::standard_for_private_use(c);
}

// The character of the glyph the font itself names at `code`: its Differences, else its
// program's own encoding. A code's place in a standard encoding is no name.
std::optional<char32_t> named_glyph(const DecodeContext& ctx, uint8_t code) {
  if (ctx.code_map) {
    if (auto it = ctx.code_map->find(code); it != ctx.code_map->end()) return it->second;
  }
  if (ctx.encoding) {
    if (char32_t c = ctx.encoding->named_at(code)) return c;
  }
  return std::nullopt;
}

// For each code, the main map's text is used unless it is only an unnamed private-use value and
// the font names a non-private character there. Then come the third map and the named glyph. A
// control code below 0x20 gives nothing and is dropped, and any other code is its own value, or
// cp1252_high's character for a text font.
std::optional<std::string> decode_one_byte_code(const tounicode::FontCMapEntry& entry, uint8_t code,
                                                const DecodeContext& ctx) {
  std::string out;
  if (auto t = clean_lookup(entry.main, code)) {
    if (private_use_only(*t)) {
      if (auto named = named_glyph(ctx, code); named && !is_private_use(*named)) {
        unicode::append_utf8(out, *named);
        return out;
      }
    }
    return t;
  }
  if (entry.third) {
    if (auto t = clean_lookup(*entry.third, code)) return t;
  }
  if (auto named = named_glyph(ctx, code)) {
    unicode::append_utf8(out, *named);
    return out;
  }
  if (code < 0x20) return std::nullopt;
  char32_t w = ctx.is_text_font ? unicode::cp1252_high(code) : 0;
  unicode::append_utf8(out, w ? w : code);
  return out;
}

bool is_common_word(std::string_view w) {
  static constexpr std::string_view kWords[] = {"a",   "of",  "to",  "in",  "is",  "on",   "as",   "by",
                                                "be",  "at",  "or",  "it",  "the", "and",  "for",  "are",
                                                "not", "our", "that", "with", "from", "this"};
  if (w.size() > 4) return false;
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

}  // namespace

// Letters, characters in the listed CJK ranges and digits each add 1, a space adds 2 and a common
// word adds 10. A control or C1 code or U+FFFD costs 6, and anything else costs 2. For example,
// "the cat" scores 6 + 2 + 10 = 18. Text with 16 or more letters but no common word loses 15.
int32_t text_score(std::string_view text) {
  int32_t spaces = 0, good = 0, digits = 0, common = 0, bad = 0;
  std::string run;
  auto end_run = [&] {
    if (!run.empty() && is_common_word(run)) ++common;
    run.clear();
  };
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      ++good;
      // Five letters are enough to know a run is no common word.
      if (run.size() < 5) run.push_back(static_cast<char>(c | 0x20));
      continue;
    }
    end_run();
    if (c == ' ') ++spaces;
    else if (c >= '0' && c <= '9') ++digits;
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD) bad += 3;
    else if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF) ||
             (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF))
      ++good;
    else ++bad;
  }
  end_run();
  int32_t score = 2 * spaces + good + digits + 10 * common - 2 * bad;
  if (common == 0 && good >= 16) score -= 15;
  return score;
}

std::optional<std::string> decode_with_entry(const tounicode::FontCMapEntry& entry, std::string_view bytes,
                                             DecodeContext& ctx) {
  const size_t n = bytes.size();
  if (entry.main.code_byte_length == 1) {
    std::string out;
    for (unsigned char b : bytes) {
      if (auto t = decode_one_byte_code(entry, b, ctx)) out += *t;
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  // When a two-byte map is given an odd number of bytes, each byte is first tried alone in the
  // main map.
  if (n % 2 == 1) {
    std::string out;
    for (unsigned char b : bytes) {
      if (auto t = clean_lookup(entry.main, b)) out += *t;
    }
    if (!out.empty()) return out;
  }
  std::string p = tounicode::decode_with_cmap(entry.main, bytes);
  auto chars = [](const std::string& s) { return unicode::char_count(s); };
  // With no second map, the third map's reading replaces the main reading when the main has fewer
  // characters than a quarter of the bytes, or scores more than 3 below it. For example, eight
  // bytes read as one character gives 2 < 4, so the third reading is used.
  if (!entry.second) {
    if (p.empty()) return std::nullopt;
    if (!entry.third) return p;
    std::string t = tounicode::decode_with_cmap(*entry.third, bytes);
    if (!t.empty() && 2 * chars(p) < n / 2) return t;
    if (text_score(t) > text_score(p) + 3) return t;  // may be empty, as the rule says
    return p;
  }
  std::string s = tounicode::decode_with_cmap(*entry.second, bytes);
  std::optional<std::string> t;
  if (entry.third) t = tounicode::decode_with_cmap(*entry.third, bytes);
  // A font with no map key uses key 0, so all such fonts share one record.
  uint32_t key = 0;
  if (ctx.cmap_keys) {
    if (auto it = ctx.cmap_keys->find(ctx.font_name); it != ctx.cmap_keys->end()) key = it->second;
  }
  std::string c;
  auto found = ctx.map_choices.find(key);
  // A settled choice returns its map's text at once, skipping the third map. If that text is
  // empty, the call falls through and the third map may still rescue it.
  if (found != ctx.map_choices.end() && found->second.choice == MapChoice::Choice::Main && !p.empty()) return p;
  if (found != ctx.map_choices.end() && found->second.choice == MapChoice::Choice::Second && !s.empty()) return s;
  MapChoice& record = ctx.map_choices[key];
  record.bytes_seen = record.bytes_seen > UINT64_MAX - n ? UINT64_MAX : record.bytes_seen + n;
  record.main_text += p;
  record.second_text += s;
  if (record.choice == MapChoice::Choice::Undecided) {
    // Below 240 bytes seen, each string picks its own better reading without settling the choice.
    // From 240 bytes on, the accumulated texts settle it for good, and the second map wins only if
    // it scores more than 5 above the main.
    if (record.bytes_seen < 240) {
      if (p.empty()) c = s;
      else if (s.empty()) c = p;
      else if (text_score(s) > text_score(p) + 3) c = s;
      else c = p;
    } else {
      record.choice = text_score(record.second_text) > text_score(record.main_text) + 5 ? MapChoice::Choice::Second
                                                                                         : MapChoice::Choice::Main;
      c = record.choice == MapChoice::Choice::Second ? s : p;
    }
  } else {
    c = record.choice == MapChoice::Choice::Second ? s : p;
  }
  std::string result = c;
  if (t) {
    // The third map overrides the chosen text when that text is empty or shorter than a quarter of
    // the bytes, or when the third scores more than 3 higher.
    if (!t->empty() && (c.empty() || 2 * chars(c) < n / 2)) result = *t;
    else if (text_score(*t) > text_score(c) + 3) result = *t;
  }
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace pagewright::fonts
