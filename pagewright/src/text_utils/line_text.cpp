#include "text_utils/text_utils.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "emphasis/emphasis.h"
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

// A run of the line as it is written: its text, whether a space goes before it, and its styles.
struct StyledRun {
  std::string_view text;
  bool space_before = false;
  emphasis::Styles styles;
  enum class Decoration : uint8_t { none, underline, strike } decoration = Decoration::none;
};

bool has_letter(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (unicode::is_letter(unicode::next_char(text, pos))) return true;
  return false;
}

// A formula set in a math italic face is cut by its upright digits, brackets and operators
// ("x" "m−" upright "1" ","): written piece by piece, each piece would carry delimiters of its
// own. Upright pieces without letters between italic ones of one word take the italic, so the
// formula is one span.
void join_formula_pieces(std::vector<StyledRun>& runs) {
  auto in_word = [&](size_t j) { return !runs[j].space_before && runs[j].decoration == StyledRun::Decoration::none; };
  // Digits, brackets and operators with no space inside.
  auto upright_piece = [](std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
      const char32_t c = unicode::next_char(text, pos);
      if (unicode::is_letter(c) || unicode::is_white_space(c)) return false;
    }
    return true;
  };
  size_t k = 0;
  while (k < runs.size()) {
    if (!runs[k].styles.italic || runs[k].decoration != StyledRun::Decoration::none) {
      ++k;
      continue;
    }
    bool letters = has_letter(runs[k].text);
    size_t last_italic = k;
    for (size_t j = k + 1; j < runs.size() && in_word(j); ++j) {
      if (runs[j].styles.italic) {
        last_italic = j;
        letters = letters || has_letter(runs[j].text);
      } else if (!upright_piece(runs[j].text)) {
        break;
      }
    }
    if (letters) {
      for (size_t j = k + 1; j < last_italic; ++j) runs[j].styles.italic = true;
    }
    k = last_italic + 1;
  }
}

// Text of the page as it reads, whatever Markdown it looks like.
void append_literal(std::string_view text, emphasis::EdgeClass after, std::string& out) {
  emphasis::append_literal(text, out.empty() ? emphasis::EdgeClass::space : emphasis::edge_class_at_end(out), after,
                           out);
}

// The styles two neighbours share: a space between them carries those.
emphasis::Styles shared_styles(const emphasis::Styles& a, const emphasis::Styles& b) {
  return {a.bold && b.bold, a.italic && b.italic, a.strike && b.strike};
}

// Runs without decoration, with their emphasis, as a CommonMark reader pairs the delimiters.
void write_emphasis(std::span<const StyledRun> runs, std::string& out, emphasis::EdgeClass after) {
  std::vector<emphasis::StyledText> texts;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (runs[k].space_before) {
      if (k == 0)
        out.push_back(' ');
      else
        texts.push_back({" ", shared_styles(runs[k - 1].styles, runs[k].styles)});
    }
    texts.push_back({runs[k].text, runs[k].styles});
  }
  emphasis::Surroundings around;
  around.before = out.empty() ? emphasis::EdgeClass::space : emphasis::edge_class_at_end(out);
  around.after = after;
  const emphasis::Layout layout = emphasis::lay_out(texts, around);
  const auto& pieces = layout.pieces;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].kind == emphasis::Piece::Kind::delimiters) {
      out += pieces[k].delimiters;
      continue;
    }
    const emphasis::EdgeClass next = k + 1 == pieces.size() ? after
                                     : pieces[k + 1].kind == emphasis::Piece::Kind::delimiters
                                         ? emphasis::EdgeClass::punctuation
                                         : emphasis::edge_class_at_start(layout.text_of(pieces[k + 1]));
    append_literal(layout.text_of(pieces[k]), next, out);
  }
}

std::string styled_line_text(const TextLine& line, bool emit_bold, bool emit_italic, bool emit_decorations) {
  // The runs and the spaces between them, decided on the plain text as the plain form does.
  std::string plain;
  std::vector<StyledRun> runs;
  for (size_t i = 0; i < line.items.size(); ++i) {
    const TextItem& cur = line.items[i];
    std::string_view trimmed = unicode::trim(cur.text);
    if (trimmed.empty()) continue;
    bool want_space = false;
    if (i > 0 && !plain.empty()) {
      const TextItem& prev = line.items[i - 1];
      want_space = (script_word(prev, cur) && !plain.ends_with(' ')) ||
                   !(plain.ends_with(' ') || cur.text.starts_with(' ') || hyphen_seam(plain, prev, cur) ||
                     joins_without_space(prev, cur, line.space_factor) || script_shift(prev, cur));
    }
    StyledRun run;
    run.text = trimmed;
    run.space_before = want_space || (cur.text.starts_with(' ') && !plain.empty() && !plain.ends_with(' '));
    const bool struck = emit_decorations && cur.strikethrough;
    const bool underlined = emit_decorations && cur.underline && !cur.strikethrough;
    run.decoration = struck       ? StyledRun::Decoration::strike
                     : underlined ? StyledRun::Decoration::underline
                                  : StyledRun::Decoration::none;
    if (run.decoration == StyledRun::Decoration::none) {
      run.styles.bold = emit_bold && cur.bold;
      run.styles.italic = emit_italic && cur.italic;
    }
    if (run.space_before) plain.push_back(' ');
    plain += trimmed;
    runs.push_back(run);
  }
  join_formula_pieces(runs);

  // Decorated runs are written in tags, the others with their emphasis, group by group.
  std::string out;
  size_t k = 0;
  while (k < runs.size()) {
    size_t end = k + 1;
    while (end < runs.size() && runs[end].decoration == runs[k].decoration) ++end;
    const std::span<const StyledRun> group(runs.data() + k, end - k);
    if (runs[k].decoration == StyledRun::Decoration::none) {
      const bool spaced = end < runs.size() && runs[end].space_before;
      write_emphasis(group, out, end == runs.size() || spaced ? emphasis::EdgeClass::space
                                                              : emphasis::EdgeClass::punctuation);
    } else {
      const bool underline = runs[k].decoration == StyledRun::Decoration::underline;
      if (group.front().space_before) out.push_back(' ');
      out += underline ? "<u>" : "<s>";
      for (size_t j = 0; j < group.size(); ++j) {
        if (j > 0 && group[j].space_before) out.push_back(' ');
        const bool spaced = j + 1 < group.size() && group[j + 1].space_before;
        append_literal(group[j].text, spaced ? emphasis::EdgeClass::space : emphasis::EdgeClass::other, out);
      }
      out += underline ? "</u>" : "</s>";
    }
    k = end;
  }
  return out;
}

}  // namespace

std::string line_text(const TextLine& line, bool emit_bold, bool emit_italic, bool emit_decorations) {
  if (!emit_bold && !emit_italic && !emit_decorations) return plain_line_text(line);
  return styled_line_text(line, emit_bold, emit_italic, emit_decorations);
}

}  // namespace pagewright::text_utils
