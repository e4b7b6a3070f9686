#include "extractor/shown_text.h"

#include <algorithm>
#include <cmath>

#include "types/numeric.h"
#include "unicode/accents.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// The word-gap threshold of a TJ array, in thousandths of text space: 0.4 of the font's
// space width, at least 80. When that width is implausible (the space code is some other
// glyph, the font gives it no width, or, the code being undefined, it is wider than the
// glyphs the array draws on average) the space is taken as half that average.
float tj_word_gap_threshold(const fonts::FontInfo* info, std::optional<bool> space_code_is_space,
                            const std::vector<Operand>& elements) {
  if (!info) return 120.0f;
  float space = static_cast<float>(info->space_width());
  if (space_code_is_space != true || !info->has_space_width()) {
    double sum = 0;
    size_t count = 0;
    for (const Operand& e : elements)
      if (const std::string* bytes = e.string_bytes()) fonts::add_glyph_widths(*bytes, *info, sum, count);
    const float mean = count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
    bool implausible = space_code_is_space == false || !info->has_space_width() || space > mean;
    if (count > 0 && implausible) space = 0.5f * mean;
  }
  return std::max(space * info->scale * 1000.0f * 0.4f, 80.0f);
}

// A TJ number as the gap it leaves between the glyphs around it, in the same thousandths:
// character spacing follows every glyph, so it widens the gap (some converters set a large
// spacing for a whole line and take it back with kerns between the letters of each word).
float tj_gap(float number, float char_spacing, float font_size) {
  if (!(font_size > 0) || !std::isfinite(char_spacing) || !std::isfinite(font_size)) return number;
  float gap = number - 1000.0f * char_spacing / font_size;
  return std::isfinite(gap) ? gap : number;
}

// Whether a TJ array's character spacing is itself a word gap that the array's kerns take
// back between the letters of a word: then every pair of glyphs inside one of its strings
// stands a word gap apart. Only one-byte fonts, whose glyphs are the string's bytes.
bool spacing_parts_glyphs(const fonts::FontInfo* info, float threshold, float char_spacing, float font_size,
                          const std::vector<Operand>& elements) {
  if (!info || info->two_byte || info->mixed_codes || tj_gap(0, char_spacing, font_size) >= -threshold) return false;
  for (const Operand& e : elements) {
    if (auto n = e.number(); n && tj_gap(*n, char_spacing, font_size) >= -threshold) return true;
  }
  return false;
}

// Letter spacing set as kerns (a spaced-out heading, a name in tracked capitals): an array of
// five or more one-glyph strings, nearly all letters, whose kerns are nearly all one gap
// wider than a word gap would be in ordinary text. Those gaps part letters, not words; only
// clearly wider ones part words. (Leaders of dots, and a few symbols set apart, are no
// letter spacing.) Gives the kern up to which glyphs stay in one word, a magnitude in the
// thousandths of `threshold`, or 0. One-byte fonts only: their strings decode on their own,
// so reading them twice changes nothing.
float letter_spacing_gap(const std::vector<Operand>& elements, const TjFont& font, float threshold,
                         const DecodeString& decode) {
  if (!font.info || font.info->two_byte || font.info->mixed_codes) return 0;
  const size_t code = 1;
  std::vector<float> gaps;
  std::optional<float> pending;  // the kern after the last string, counted once a string follows
  size_t glyphs = 0;
  for (const Operand& e : elements) {
    if (const std::string* bytes = e.string_bytes()) {
      if (bytes->size() != code) return 0;
      if (glyphs > 0) {
        // Strings that touch, or ordinary kerning: the array sets words as usual.
        if (!pending || *pending < threshold) return 0;
        gaps.push_back(*pending);
      }
      pending.reset();
      ++glyphs;
    } else if (auto n = e.number()) {
      if (glyphs > 0) pending = pending.value_or(0) - tj_gap(*n, font.char_spacing, font.size);
    }
  }
  if (glyphs < 5) return 0;
  size_t letters = 0;
  for (const Operand& e : elements) {
    if (const std::string* bytes = e.string_bytes()) {
      auto text = decode(bytes);
      letters += text && unicode::is_letter(unicode::first_char(unicode::trim(*text)));
    }
  }
  if (4 * letters < 3 * glyphs) return 0;
  // Letters set half an em apart or more are a sample of glyphs, not a spaced word.
  const float smallest = *std::min_element(gaps.begin(), gaps.end());
  if (smallest > 500) return 0;
  const size_t letter_gaps = static_cast<size_t>(
      std::count_if(gaps.begin(), gaps.end(), [&](float g) { return g <= 1.2f * smallest; }));
  return 3 * letter_gaps >= 2 * gaps.size() ? 1.2f * smallest : 0.0f;
}

// A one-byte string decoded glyph by glyph, a space between glyphs.
std::optional<std::string> decode_apart(const std::string& bytes, const DecodeString& decode) {
  std::optional<std::string> out;
  for (char byte : bytes) {
    std::string glyph(1, byte);
    auto text = decode(&glyph);
    if (!text) continue;
    if (!out) out.emplace();
    else if (!out->empty() && out->back() != ' ' && !text->empty() && text->front() != ' ') out->push_back(' ');
    *out += *text;
  }
  return out;
}

size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Accents that TeX and others draw as glyphs of their own inside an array: a kern that takes
// the pen back over most of an accent sets it on the glyph after it ("C" "´" back "e" gives
// "Cé"); a kern back over a letter sets an accent that follows on that letter.
class DrawnAccents {
 public:
  // Text of a string about to join `buffer`.
  void attach(std::string& buffer, std::string& text) {
    if (pending_) {
      char32_t first = unicode::first_char(text);
      std::string accent;
      if (unicode::is_letter(first)) {
        size_t pos = 0;
        unicode::next_char(text, pos);
        text = unicode::with_accent(first, unicode::combining_accent(pending_)) + text.substr(pos);
      } else {
        unicode::append_utf8(accent, pending_);
        text = accent + text;
      }
      pending_ = 0;
    } else if (back_over_letter_) {
      char32_t mark = unicode::combining_accent(unicode::first_char(text));
      char32_t last = unicode::last_char(buffer);
      if (mark && unicode::is_letter(last)) {
        size_t pos = 0;
        unicode::next_char(text, pos);
        buffer.resize(buffer.size() - utf8_length(last));
        buffer += unicode::with_accent(last, mark);
        text.erase(0, pos);
      }
    }
    back_over_letter_ = false;
  }
  // A kern taking the pen `back` to the left after a glyph `last_glyph` wide.
  void kern(std::string& buffer, float back, float last_glyph) {
    back_over_letter_ = false;
    if (!(back > 0) || !(last_glyph > 0)) return;
    char32_t last = unicode::last_char(buffer);
    if (unicode::combining_accent(last) && back >= 0.5f * last_glyph) {
      buffer.resize(buffer.size() - utf8_length(last));
      pending_ = last;
    } else if (back >= 0.3f * last_glyph) {
      back_over_letter_ = true;
    }
  }
  // An accent still waiting when the array ends stands on its own.
  void finish(std::string& buffer) {
    if (pending_) unicode::append_utf8(buffer, pending_);
    pending_ = 0;
  }

 private:
  char32_t pending_ = 0;
  bool back_over_letter_ = false;
};

}  // namespace

float last_glyph_advance(const std::string& bytes, const fonts::FontInfo& info, float size) {
  const size_t code = info.two_byte ? 2 : 1;
  if (info.mixed_codes || bytes.size() < code) return 0;
  return fonts::string_width(std::string_view(bytes).substr(bytes.size() - code), info, size, 0, 0);
}

std::optional<size_t> trailing_accent_at(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char32_t last = unicode::last_char(text);
  const size_t at = text.size() - utf8_length(last);
  if (!unicode::combining_accent(last) || unicode::is_blank(text.substr(0, at))) return std::nullopt;
  return at;
}

TjText split_tj_array(const std::vector<Operand>& elements, const TjFont& font, bool shown,
                      const DecodeString& decode) {
  const float threshold = tj_word_gap_threshold(font.info, font.space_code_is_space, elements);
  const bool apart = spacing_parts_glyphs(font.info, threshold, font.char_spacing, font.size, elements);
  const float letter_gap = shown ? letter_spacing_gap(elements, font, threshold, decode) : 0.0f;
  const float word_gap = std::max(threshold, letter_gap);
  const float run_gap = std::max(4 * threshold, 1.5f * letter_gap);
  TjText out;
  // A run starts at its first glyph and ends after its last: kerns before the first string of
  // an array (TeX puts the word gap before a link's text there) or after the last are gaps
  // between runs, not part of them.
  float total = 0, run_start = 0, glyphs_end = 0, last_glyph = 0;
  float before_last_glyph = 0;  // where the glyph before the last one ends, kerns after it left out
  std::string buffer;
  DrawnAccents accents;
  auto end_run = [&] {
    TjRun run{std::move(buffer), run_start, std::nullopt};
    // Spacing that parts glyphs follows the last one too, but draws nothing.
    if (font.info) run.width = glyphs_end - run_start - (apart ? font.char_spacing : 0.0f);
    out.runs.push_back(std::move(run));
  };
  for (const Operand& element : elements) {
    if (const std::string* bytes = element.string_bytes()) {
      const float glyphs_before = glyphs_end;
      if (font.info) total += fonts::string_width(*bytes, *font.info, font.size, font.char_spacing, font.word_spacing);
      glyphs_end = total;
      if (shown) {
        auto text = apart ? decode_apart(*bytes, decode) : decode(bytes);
        if (text && !text->empty()) {
          accents.attach(buffer, *text);
          buffer += *text;
        }
        if (font.info) {
          last_glyph = last_glyph_advance(*bytes, *font.info, font.size);
          const bool one_glyph = bytes->size() == (font.info->two_byte ? 2u : 1u);
          before_last_glyph = one_glyph ? glyphs_before : glyphs_end - last_glyph;
        }
      }
    } else if (auto n = element.number()) {
      const float adj = *n / -1000.0f * font.size;
      const float gap = tj_gap(*n, font.char_spacing, font.size);
      if (shown) accents.kern(buffer, -adj, last_glyph);
      last_glyph = 0;
      if (shown && gap < -run_gap && !buffer.empty()) {
        end_run();
        buffer.clear();
        total += adj;
        run_start = total;
      } else {
        total += adj;
        if (buffer.empty()) run_start = total;
        else if (shown && gap < -word_gap && buffer.back() != ' ') buffer.push_back(' ');
      }
    }
  }
  if (shown) accents.finish(buffer);
  if (shown && font.info && last_glyph > 0) {
    if (auto at = trailing_accent_at(buffer)) {
      std::string accent(buffer, *at);
      buffer.resize(*at);
      const float accent_start = glyphs_end - last_glyph;
      glyphs_end = before_last_glyph;
      end_run();
      out.runs.push_back(TjRun{std::move(accent), accent_start, last_glyph});
      buffer.clear();
    }
  }
  if (shown && !unicode::is_blank(buffer)) end_run();
  else if (shown && out.runs.empty() && !buffer.empty()) out.only_blank = true;
  if (font.info) out.advance = total;
  return out;
}

void BlankShowSpace::note(const std::vector<TextItem>& items, float y, float size) {
  if (items.empty() || !items.back().kind.is_text()) return;
  const TextItem& last = items.back();
  if (std::fabs(y - last.y) < 0.5f * std::max(size, last.font_size) && !last.text.empty() &&
      !unicode::is_white_space(unicode::last_char(last.text)))
    y_ = last.y;
}

void BlankShowSpace::prefix(std::string& text, float y, float size) {
  if (y_ && std::fabs(y - *y_) < 0.5f * size && !text.empty() && !unicode::is_white_space(unicode::first_char(text)))
    text.insert(text.begin(), ' ');
  y_.reset();
}

void separate_words_at_blanks(std::vector<TextItem>& items, const std::vector<BlankSpan>& blanks) {
  if (blanks.empty()) return;
  std::vector<size_t> by_y;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].kind.is_text()) by_y.push_back(i);
  std::stable_sort(by_y.begin(), by_y.end(), [&](size_t a, size_t b) { return total_less(items[a].y, items[b].y); });
  for (const BlankSpan& blank : blanks) {
    const float tolerance = 0.5f * blank.size;
    if (!(tolerance > 0)) continue;
    auto first = std::lower_bound(by_y.begin(), by_y.end(), blank.y - tolerance,
                                  [&](size_t i, float y) { return total_less(items[i].y, y); });
    TextItem* before = nullptr;
    TextItem* after = nullptr;
    for (auto it = first; it != by_y.end() && !(items[*it].y > blank.y + tolerance); ++it) {
      TextItem& item = items[*it];
      const float size = std::max(item.font_size, blank.size);
      if (std::fabs(item.x - blank.x1) <= 0.3f * size && item.x >= blank.x0 - 0.2f * size) after = &item;
      if (item.width > 0 && std::fabs(item.x + item.width - blank.x0) <= 0.3f * size) before = &item;
    }
    if (!before || !after || before == after || after->text.empty() || before->text.empty()) continue;
    if (unicode::is_white_space(unicode::first_char(after->text)) ||
        unicode::is_white_space(unicode::last_char(before->text)))
      continue;
    after->text.insert(after->text.begin(), ' ');
  }
}

}  // namespace pagewright::extractor
