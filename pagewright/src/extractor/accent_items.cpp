// Accents drawn as text of their own, apart from their letter: TeX raises an accent over a
// capital with a move of its own ("ˇ" shown above, then "Skoda" shown under it).
#include <cmath>

#include "extractor/layout_runs.h"
#include "unicode/accents.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// The combining mark of an item that shows one spacing accent and nothing else; 0 otherwise.
char32_t lone_accent(const TextItem& item) {
  if (!item.kind.is_text()) return 0;
  std::string_view t = unicode::trim(item.text);
  size_t pos = 0;
  char32_t c = unicode::next_char(t, pos);
  return pos == t.size() ? unicode::combining_accent(c) : 0;
}

// Width of one glyph of the item, from its advance and its characters.
float glyph_width(const TextItem& item) {
  size_t chars = unicode::char_count(unicode::trim(item.text));
  if (item.width > 0 && chars > 0) return item.width / static_cast<float>(chars);
  return 0.6f * item.font_size;
}

// The accent's centre over the span [from, to] of a letter near its baseline (the accent sits
// on it or up to a font size above it).
bool over(const TextItem& accent, const TextItem& letter, float from, float to) {
  const float size = std::max(accent.font_size, letter.font_size);
  if (!(size > 0) || accent.page != letter.page || !letter.kind.is_text()) return false;
  const float rise = accent.y - letter.y;
  if (rise < -0.3f * size || rise > 1.0f * size) return false;
  const float centre = accent.x + 0.5f * std::max(accent.width, 0.0f);
  return centre >= from - 0.1f * size && centre <= to + 0.1f * size;
}

// The accent starts where `text` ends, on its baseline, in its font (a show split before its
// closing accent).
bool drawn_right_after(const TextItem& accent, const TextItem& text) {
  const float size = accent.font_size;
  if (!(size > 0) || !(text.width > 0) || !text.kind.is_text() || text.page != accent.page || text.font != accent.font)
    return false;
  const float end = text.x + text.width;
  return std::fabs(accent.y - text.y) <= 0.1f * size && accent.x >= end - 0.5f * size && accent.x <= end + 0.1f * size;
}

// Puts the mark on the first letter of `text` (leading white space kept); false when it
// does not start with a letter.
bool mark_first_letter(std::string& text, char32_t mark) {
  size_t start = text.size() - unicode::trim_start(text).size(), pos = start;
  char32_t c = unicode::next_char(text, pos);
  if (!unicode::is_letter(c)) return false;
  text = text.substr(0, start) + unicode::with_accent(c, mark) + text.substr(pos);
  return true;
}

bool mark_last_letter(std::string& text, char32_t mark) {
  std::string_view kept = unicode::trim_end(text);
  char32_t c = unicode::last_char(kept);
  if (!unicode::is_letter(c)) return false;
  size_t end = kept.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text = text.substr(0, end) + unicode::with_accent(c, mark) + text.substr(kept.size());
  return true;
}

}  // namespace

void attach_accent_items(std::vector<TextItem>& items) {
  std::vector<bool> used(items.size(), false);
  bool any = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const char32_t mark = lone_accent(items[i]);
    if (!mark) continue;
    const TextItem& accent = items[i];
    // The letter drawn next, under the accent, else the one drawn before it.
    if (i + 1 < items.size() && !used[i + 1]) {
      TextItem& next = items[i + 1];
      if (over(accent, next, next.x, next.x + glyph_width(next)) && mark_first_letter(next.text, mark)) {
        used[i] = any = true;
        continue;
      }
    }
    if (i > 0 && !used[i - 1]) {
      TextItem& prev = items[i - 1];
      const float end = prev.x + std::max(prev.width, 0.0f);
      if (prev.width > 0 && over(accent, prev, end - glyph_width(prev), end) && mark_last_letter(prev.text, mark)) {
        used[i] = any = true;
        continue;
      }
      // Over no letter (an acute for an apostrophe, a grave in a formula): it stays with the
      // text it was drawn right after, as one item.
      if (drawn_right_after(accent, prev)) {
        prev.text += accent.text;
        prev.width = accent.x + accent.width - prev.x;
        used[i] = any = true;
      }
    }
  }
  if (any) remove_flagged(items, used);
}

}  // namespace pagewright::extractor
