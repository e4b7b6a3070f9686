#include "text_utils/text_utils.h"

#include <algorithm>
#include <cmath>

#include "unicode/chars.h"

namespace pagewright::text_utils {

namespace {

// Super- or subscript set against the previous run: sizes differ by more than 15 %
// and the baselines by more than one unit. A word gap after the script ("x_n is") still
// parts the words.
bool script_shift(const TextItem& prev, const TextItem& cur) {
  bool ratio = (prev.font_size != 0 && cur.font_size / prev.font_size < 0.85f) ||
               (cur.font_size != 0 && prev.font_size / cur.font_size < 0.85f);
  if (!ratio || !(std::abs(cur.y - prev.y) > 1.0f)) return false;
  if (!(prev.width > 0) || cur.x < prev.x) return true;
  return cur.x - (prev.x + prev.width) < 0.2f * std::max(prev.font_size, cur.font_size);
}

// An exponent set a little apart from the run before, or a mark after a run that ends in a
// space, is a word of its own ("T" "k+1", "Lapi " "1"); one set against the run is part of
// its word ("w" "i+1", "CN" "(1,2)").
bool script_word(const TextItem& prev, const TextItem& cur) {
  if (!script_shift(prev, cur)) return false;
  if (prev.text.ends_with(' ') && !unicode::trim(prev.text).empty()) return true;
  return cur.y > prev.y && cur.font_size < prev.font_size && prev.width > 0 &&
         cur.x - (prev.x + prev.width) > 0.1f * prev.font_size;
}

// A hyphen joins the runs it touches ("well" "-known"); one after a word gap starts a new
// word, as a minus sign in a number cell does ("1.3" "-1.7").
bool hyphen_seam(const std::string& out, const TextItem& prev, const TextItem& cur) {
  if (!(out.ends_with('-') || unicode::trim(cur.text) == "-" || cur.text.starts_with('-'))) return false;
  if (prev.width > 0 && prev.font_size > 0 && cur.x >= prev.x) return cur.x - (prev.x + prev.width) < 0.2f * prev.font_size;
  return true;
}

std::string plain_line_text(const TextLine& line) {
  std::string out;
  for (size_t i = 0; i < line.items.size(); ++i) {
    const TextItem& cur = line.items[i];
    if (i > 0) {
      const TextItem& prev = line.items[i - 1];
      bool no_space = out.ends_with(' ') ||
                      (!script_word(prev, cur) && (hyphen_seam(out, prev, cur) ||
                                                   joins_without_space(prev, cur, line.space_factor) ||
                                                   script_shift(prev, cur)));
      if (!no_space && !cur.text.starts_with(' ')) out.push_back(' ');
    }
    out += cur.text;
  }
  return out;
}

std::string styled_line_text(const TextLine& line, bool emit_bold, bool emit_italic, bool emit_decorations) {
  std::string out;
  bool italic_open = false, bold_open = false, underline_open = false, strike_open = false;
  for (size_t i = 0; i < line.items.size(); ++i) {
    const TextItem& cur = line.items[i];
    std::string_view trimmed = unicode::trim(cur.text);
    if (trimmed.empty()) continue;
    bool want_space = false;
    if (i > 0 && !out.empty()) {
      const TextItem& prev = line.items[i - 1];
      want_space = (script_word(prev, cur) && !out.ends_with(' ')) ||
                   !(out.ends_with(' ') || cur.text.starts_with(' ') || hyphen_seam(out, prev, cur) ||
                     joins_without_space(prev, cur, line.space_factor) || script_shift(prev, cur));
    }
    bool struck = emit_decorations && cur.strikethrough;
    bool underlined = emit_decorations && cur.underline && !cur.strikethrough;
    bool bold = emit_bold && cur.bold && !underlined && !struck;
    bool italic = emit_italic && cur.italic && !underlined && !struck;
    if (italic_open && !italic) out += "*", italic_open = false;
    if (bold_open && !bold) out += "**", bold_open = false;
    if (underline_open && !underlined) out += "</u>", underline_open = false;
    if (strike_open && !struck) out += "</s>", strike_open = false;
    if (want_space) {
      out.push_back(' ');
    } else if (cur.text.starts_with(' ') && !out.empty() && !out.ends_with(' ')) {
      out.push_back(' ');
    }
    if (underlined && !underline_open) out += "<u>", underline_open = true;
    if (struck && !strike_open) out += "<s>", strike_open = true;
    if (bold && !bold_open) out += "**", bold_open = true;
    if (italic && !italic_open) out += "*", italic_open = true;
    out += trimmed;
  }
  if (italic_open) out += "*";
  if (bold_open) out += "**";
  if (underline_open) out += "</u>";
  if (strike_open) out += "</s>";
  return out;
}

}  // namespace

std::string line_text(const TextLine& line, bool emit_bold, bool emit_italic, bool emit_decorations) {
  if (!emit_bold && !emit_italic && !emit_decorations) return plain_line_text(line);
  return styled_line_text(line, emit_bold, emit_italic, emit_decorations);
}

}  // namespace pagewright::text_utils
