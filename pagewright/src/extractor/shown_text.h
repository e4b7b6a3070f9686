#pragma once
// What the page and form interpreters share in turning shown strings into text items: the
// runs of a TJ array, and the space a string of blanks leaves before the next item.

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extractor/content_decode.h"
#include "extractor/fonts/font_info.h"
#include "types/geometry.h"
#include "types/records.h"

namespace pagewright::extractor {

// The font and text state a TJ array is shown in.
struct TjFont {
  const fonts::FontInfo* info = nullptr;  // none: no widths, so no advance
  // Whether the font's maps read its space code as white space (none when they do not say).
  std::optional<bool> space_code_is_space;
  float size = 0, char_spacing = 0, word_spacing = 0;
};

// Whether text drawn through the text rendering matrix `trm` runs up or down the page.
inline bool runs_across_lines(const Matrix& trm) { return std::fabs(trm.b) > std::fabs(trm.a); }

// How far on the page the pen moves along the baseline when it moves `advance` in text space
// under `trm`.
inline float baseline_length(float advance, const Matrix& trm) {
  return std::fabs(advance) * std::hypot(trm.a, trm.b);
}

// A stretch of a TJ array's text, in unscaled text space from where the array starts.
struct TjRun {
  std::string text;
  float start = 0;
  std::optional<float> width;  // what its glyphs draw; none without widths
};

struct TjText {
  std::vector<TjRun> runs;
  std::optional<float> advance;  // of the whole array; none without widths
  bool only_blank = false;       // it showed white space and nothing else
};

using DecodeString = std::function<std::optional<std::string>(const std::string*)>;

// The advance of the last glyph of a string, without spacing; 0 when it cannot be told.
float last_glyph_advance(const std::string& bytes, const fonts::FontInfo& info, float size);

// Where a spacing accent that ends a shown text after other text starts (a distiller draws
// "Lema", the circumflex, then moves on and draws "ıtre"): such an accent belongs to the
// letter drawn under it next and is shown as an item of its own, where its glyph was drawn,
// for the accent items to place. None for other texts.
std::optional<size_t> trailing_accent_at(std::string_view text);

// A TJ array's text, split into runs where a kern leaves a gap of several words; a kern of
// about a word gap becomes a space. When the text is not `shown` (invisible, or replaced by
// ActualText) only the advance is worked out.
TjText split_tj_array(const std::vector<Operand>& elements, const TjFont& font, bool shown,
                      const DecodeString& decode);

// Where a string of blanks was drawn on the page, from `x0` to `x1` on baseline `y`.
struct BlankSpan {
  float x0 = 0, x1 = 0, y = 0, size = 0;
};

// A space shown on its own (often in another font than the words around it) after text on
// the same baseline: the next item on that baseline starts with a space.
class BlankShowSpace {
 public:
  // A string of blanks shown at baseline `y` in a font of `size`, after `items`.
  void note(const std::vector<TextItem>& items, float y, float size);
  // The text of the next item, at baseline `y`: a space goes in front when one is owed there.
  void prefix(std::string& text, float y, float size);
  // Keeps where the blank was drawn, for blanks drawn apart from their words.
  void record(const BlankSpan& span) { spans_.push_back(span); }
  const std::vector<BlankSpan>& spans() const { return spans_; }

 private:
  std::optional<float> y_;
  std::vector<BlankSpan> spans_;
};

// Blanks drawn apart from the words they separate (some report writers draw every blank in
// one font after all the words): a text item that starts where a blank ends, after another
// item that ends where the blank starts, gets a leading space.
void separate_words_at_blanks(std::vector<TextItem>& items, const std::vector<BlankSpan>& blanks);

}  // namespace pagewright::extractor
