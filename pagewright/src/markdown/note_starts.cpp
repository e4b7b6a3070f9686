/*
 * Decides whether line i opens a note in type smaller than text_size, where texts[i] is the text
 * of lines[i]. The line's dominant size must be below 95% of text_size. Then either
 * opens_with_mark accepts the line, or the line is a short mark standing alone. In that case the
 * next line must be on the same page, also small, on nearly the same baseline, start to its right
 * and begin with a letter.
 */
#include "markdown/note_starts.h"

#include <cmath>

#include "markdown/bylines.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// A note is set visibly smaller than its text.
constexpr float kNoteSizeRatio = 0.95f;
// "1", "12", "*", "†": longer runs of figures are numbers of their own.
constexpr size_t kMaxMarkBytes = 3;

}  // namespace

bool opens_note(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i, float text_size) {
  const TextLine& line = lines[i];
  // A text_size that is zero, negative or NaN never opens a note.
  if (line.items.empty() || !(text_size > 0)) return false;
  const float smaller = kNoteSizeRatio * text_size;
  if (!(dominant_size(line) < smaller)) return false;
  if (opens_with_mark(line, texts[i])) return true;
  const std::string_view mark = unicode::trim(texts[i]);
  if (mark.empty() || mark.size() > kMaxMarkBytes || !is_mark_text(mark) || i + 1 >= lines.size()) return false;
  const TextLine& note = lines[i + 1];
  // Baselines must be within half the text size: with text_size 10, less than 5 apart.
  return note.page == line.page && !note.items.empty() && dominant_size(note) < smaller &&
         std::fabs(line.y - note.y) < 0.5f * text_size && first_x(note) > first_x(line) &&
         unicode::is_alphabetic(unicode::first_char(texts[i + 1]));
}

}  // namespace pagewright::markdown
