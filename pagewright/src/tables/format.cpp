/*
 * Turns a DetectedTable into text: an index becomes plain lines of an entry, a tab and its page,
 * and any other table becomes a Markdown pipe table. For a pipe table each row is first tested as
 * a note, and notes are gathered and printed after the table. Otherwise, unless rows_final is set,
 * should_merge decides from a Context built from the rows output so far whether the row is a
 * wrapped continuation that merge_into joins onto the row above. Every other row is appended
 * trimmed. The first output row is the header, and the separator under it has one "---|" per
 * header cell.
 */
#include "tables/format.h"

#include <algorithm>
#include <vector>

#include "emphasis/emphasis.h"
#include "tables/cell_text.h"
#include "tables/content_tests.h"
#include "tables/index_shape.h"

namespace pagewright::tables {

namespace {

using unicode::trim;
using Row = std::vector<std::string>;

// A text ending in a comma, full stop, colon or semicolon reads as running text, not as a label.
bool ends_with_clause_mark(std::string_view t) {
  return !t.empty() && (t.back() == ',' || t.back() == '.' || t.back() == ':' || t.back() == ';');
}

// «(1) Estimated», «()», «12) Source», «Note: ...».
bool is_note_row(std::string_view first) {
  if (first.empty()) return false;
  // The "(12)" form. The search for ")" starts after the opening bracket, and only the digits
  // between the two brackets are tested.
  if (first.front() == '(') {
    size_t close = first.find(')', 1);
    if (close != std::string_view::npos && is_all_ascii_digits(first.substr(1, close - 1))) return true;
  }
  // The "12) Source" form. close > 0 rules out a text that begins with ")".
  size_t close = first.find(')');
  if (close != std::string_view::npos && close > 0 && is_all_ascii_digits(first.substr(0, close))) return true;
  // No character outside ASCII lower-cases to these letters, so folding ASCII is the full form here.
  return starts_with_ascii_folded(first, "note:") || starts_with_ascii_folded(first, "notes:");
}

// «* $500 million or less.»: the note to the figures marked with a star, alone on its row.
bool is_star_note(const Row& row, std::string_view first) {
  // Needs "* " followed by at least one letter, and every cell after the first must be empty, so a
  // starred figure in a data row is not taken as a note.
  if (first.size() < 3 || first[0] != '*' || first[1] != ' ' || !has_letter(first.substr(2))) return false;
  return std::all_of(row.begin() + 1, row.end(), [](const std::string& c) { return is_empty_cell(c); });
}

// «1.2», «3.4.5.», «12.1)».
bool is_dotted_section_number(std::string_view text) {
  // Trailing ")", "-", "." and ":" are stripped from the first word, so "12.1)" is tested as
  // "12.1". A word accepted by dotted_number_pieces as two to four pieces counts; a single number
  // does not.
  std::string_view word = first_word(text);
  while (!word.empty() && std::string_view(")-.:").find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  size_t pieces = dotted_number_pieces(word);
  return pieces >= 2 && pieces <= 4;
}

// Only digits, commas, minus signs, dots and spaces. An empty text also passes.
bool is_numeric_text(std::string_view t) { return t.find_first_not_of("0123456789,-. ") == std::string_view::npos; }

// The first letter or number of the text is an uppercase letter.
bool first_alphanumeric_is_upper(std::string_view text) {
  size_t pos = 0;
  // Leading punctuation is skipped. The test is decided by the first letter or digit, so a text
  // that starts with a digit returns false.
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) return unicode::is_uppercase(c);
  }
  return false;
}

bool first_letter_is_lower(std::string_view text) {
  char32_t c = first_alphabetic(text);
  return c != 0 && unicode::is_lowercase(c);
}

bool has_lowercase_letter(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (unicode::is_lowercase(unicode::next_char(text, pos))) return true;
  }
  return false;
}

// A heading-like label standing alone in its row («Operating costs»).
bool is_lone_label_text(std::string_view first) {
  // The length test is in bytes. Any digit rejects the text, and a four-byte text with no
  // lowercase letter, such as "EBIT", is taken as an abbreviation rather than a heading.
  if (first.size() < 4 || first.size() > 40 || ends_with_clause_mark(first)) return false;
  if (std::any_of(first.begin(), first.end(), is_ascii_digit_byte)) return false;
  if (first.size() == 4 && !has_lowercase_letter(first)) return false;
  size_t pos = 0;
  while (pos < first.size()) {
    char32_t c = unicode::next_char(first, pos);
    // Only letters, white space, "&", "-" and "/" may appear.
    if (!unicode::is_alphabetic(c) && !unicode::is_white_space(c) && c != '&' && c != '-' && c != '/') return false;
  }
  size_t words = count_alpha_words(first);
  return first_letter_is_upper(first) && words >= 1 && words <= 4;
}

size_t non_empty_count(const Row& row) {
  return static_cast<size_t>(
      std::count_if(row.begin(), row.end(), [](const std::string& c) { return !is_empty_cell(c); }));
}

// What the output built so far says about the next row.
struct Context {
  // merge_ceiling is the largest count of filled cells a continuation row may have. For h header
  // cells it is h / 2 when h > 4, otherwise h - 1, and 0 when h is 0. So 6 header cells give 3,
  // and 3 give 2.
  size_t output_count = 0;
  size_t header_count = 0;
  size_t merge_ceiling = 0;
  size_t previous_count = 0;
  bool previous_first_empty = false;
  bool connector = false;
  // The row holds no figure, and text of it beyond the first column lies under a figure of
  // the row above: without a label it is a section row between rows of figures («Test set»),
  // never the rest of a figure.
  bool text_under_figure = false;
  // The row above holds a figure beyond its label.
  bool previous_figures = false;
};

Context context_of(const std::vector<Row>& out, const Row& row) {
  Context ctx;
  ctx.output_count = out.size();
  // Before any output exists, the row's own width stands in for the header count.
  ctx.header_count = out.empty() ? row.size() : non_empty_count(out.front());
  size_t h = ctx.header_count;
  ctx.merge_ceiling = h > 4 ? h / 2 : (h == 0 ? 0 : h - 1);
  if (out.empty()) return ctx;
  const Row& last = out.back();
  ctx.previous_count = non_empty_count(last);
  if (last.empty()) return ctx;
  // text_under_figure is set only for a row that holds no figure at all.
  if (std::none_of(row.begin(), row.end(), [](const std::string& c) { return is_figure_cell(trim(c)); })) {
    for (size_t i = 1; i < row.size() && i < last.size(); ++i) {
      if (!is_empty_cell(row[i]) && is_figure_cell(trim(last[i]))) ctx.text_under_figure = true;
    }
  }
  ctx.previous_figures =
      std::any_of(last.begin() + 1, last.end(), [](const std::string& c) { return is_figure_cell(trim(c)); });
  ctx.previous_first_empty = is_empty_cell(last.front());
  std::string prev(trim(last.front()));
  // Lowering ASCII letters is enough, because only " and" and " or" are compared.
  for (char& c : prev) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  ctx.connector = prev.ends_with(" and") || prev.ends_with(" or") ||
                  (!prev.empty() && (prev.back() == ',' || prev.back() == '-' || prev.back() == '/'));
  return ctx;
}

// A row of figures is never merged. That is a row with at least two filled cells beyond the first,
// averaging at most 10 bytes, where more than half are numeric; for example "12", "3.4", "n/a" has
// 2 numeric cells out of 3. A row whose single extra cell is under 6 bytes is also kept as its own
// row.
bool should_merge(const Row& row, std::string_view first, const Context& ctx) {
  size_t n = 0;
  std::vector<std::string_view> tail;
  for (size_t i = 0; i < row.size(); ++i) {
    std::string_view t = trim(row[i]);
    if (t.empty()) continue;
    ++n;
    if (i > 0) tail.push_back(t);
  }
  size_t r = tail.size();
  bool numeric_tail = false;
  if (r >= 2) {
    size_t bytes = 0;
    size_t numeric = 0;
    for (auto t : tail) {
      bytes += t.size();
      if (is_numeric_text(t)) ++numeric;
    }
    numeric_tail = static_cast<float>(bytes) / static_cast<float>(r) <= 10.0f && numeric > r / 2;
  }
  bool single_short_tail = r == 1 && tail[0].size() < 6;
  if (numeric_tail || single_short_tail) return false;

  // A row with an empty first cell is merged unless it is a header-like row or a section row. It
  // is never merged while fewer than two rows are out, or under a figure. Header-like means every
  // cell but the first is filled, there are at least four columns, and all or all but one of those
  // cells are capitalised.
  if (first.empty()) {
    if (ctx.output_count < 2 || ctx.text_under_figure) return false;
    size_t capitalised = static_cast<size_t>(std::count_if(tail.begin(), tail.end(), first_alphanumeric_is_upper));
    bool header_like = r + 1 == row.size() && row.size() >= 4 && capitalised + 1 >= r;
    if (header_like) return false;
    // lead counts the empty cells at the start of the row. The section-row test applies only when
    // the second cell is the first filled one and looks like a label.
    size_t lead = 0;
    while (lead < row.size() && is_empty_cell(row[lead])) ++lead;
    bool section_row = false;
    if (lead == 1 && looks_like_label(trim(row[1]))) {
      std::string_view lead_text = trim(row[1]);
      // In a two-column row, a lone dotted number such as "2.1 Methods" makes a section row.
      if (row.size() == 2) {
        section_row = is_dotted_section_number(lead_text);
      } else {
        bool later_capital = std::any_of(row.begin() + 2, row.end(), [](const std::string& c) {
          return !is_empty_cell(c) && first_letter_is_upper(c);
        });
        // In a wider row it is a section row when two or more cells beyond the first are filled
        // and a later cell starts uppercase. It is also one when a single label of two or more
        // words follows a row whose first cell was empty.
        section_row =
            (r >= 2 && later_capital) || (r == 1 && ctx.previous_first_empty && count_alpha_words(lead_text) >= 2);
      }
    }
    return !section_row;
  }

  // A row with a filled first cell needs two rows already out and no more filled cells than
  // merge_ceiling.
  if (ctx.output_count < 2 || n > ctx.merge_ceiling) return false;
  bool labelled = (has_number_prefix(first) || first_letter_is_upper(first)) && n >= 2 &&
                  std::any_of(tail.begin(), tail.end(), looks_like_label);
  if (labelled) return false;
  bool lone_label = n == 1 && ctx.header_count >= 3 && is_lone_label_text(first);
  if (lone_label) return false;
  // A label ending in a colon heads the rows under it («Receipts:»); the label of a row of
  // figures does not go on into it.
  bool group_label = n == 1 && first.back() == ':' && first_letter_is_upper(first) && ctx.previous_figures;
  if (group_label) return false;
  // Fewer filled cells than the row above marks a continuation. An equal count merges only when
  // the text starts lowercase and the row above ended with a connector.
  if (ctx.previous_count > n) return true;
  return first_letter_is_lower(first) && ctx.previous_count == n && ctx.connector;
}

// Each trimmed cell is joined onto the cell above with one space. Cells beyond the shorter of the
// two rows are dropped.
void merge_into(Row& last, const Row& row) {
  for (size_t i = 0; i < row.size() && i < last.size(); ++i) {
    std::string_view t = trim(row[i]);
    if (t.empty()) continue;
    if (last[i].empty()) {
      last[i] = t;
    } else {
      last[i] += ' ';
      last[i] += t;
    }
  }
}

// A bar in a cell ("P(H|C)") would end the cell: it is escaped, as are stars, underscores and
// backticks that Markdown would read as emphasis or code. A backslash at a cell's end would
// escape the bar after it.
void append_cell(std::string& out, std::string_view cell) {
  // Emphasis and code marks are escaped by append_literal with punctuation on both edges, and the
  // bars are escaped afterwards over its output.
  std::string literal;
  emphasis::append_literal(cell, emphasis::EdgeClass::punctuation, emphasis::EdgeClass::punctuation, literal);
  for (char c : literal) {
    if (c == '|') out += '\\';
    out += c;
  }
  if (cell.ends_with('\\')) out += ' ';
}

void append_line(std::string& out, const Row& row) {
  out += '|';
  for (const auto& cell : row) {
    append_cell(out, cell);
    out += '|';
  }
  out += '\n';
}

// The words of a page reference: «12», «xii», «A-12», «3 4».
bool is_page_reference(std::string_view text) {
  // Each word must be at most 8 bytes. Digit runs may be up to 4 long. Other words must be Roman
  // numerals, or made only of uppercase ASCII, digits and hyphens with at least one digit.
  bool all = true;
  for_each_word(text, [&](std::string_view w) {
    if (!all) return;
    if (w.empty() || w.size() > 8) {
      all = false;
    } else if (is_all_ascii_digits(w)) {
      all = w.size() <= 4;
    } else if (!parse_roman_numeral(w)) {
      bool shaped = w.find_first_not_of("-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
      all = shaped && std::any_of(w.begin(), w.end(), is_ascii_digit_byte);
    }
  });
  return all;
}

std::string index_to_lines(const CellRows& rows) {
  std::string out;
  for (const auto& row : rows) {
    std::vector<std::string_view> parts;
    parts.reserve(row.size());
    for (const auto& cell : row) parts.push_back(trim(cell));
    auto last = std::find_if(parts.rbegin(), parts.rend(), [](std::string_view t) { return !t.empty(); });
    if (last == parts.rend()) continue;
    // p is the index of the last filled cell. p > 0 keeps a row holding only a number from being
    // read as a bare page.
    size_t p = static_cast<size_t>(parts.rend() - last) - 1;
    bool has_page = p > 0 && is_page_reference(parts[p]);
    size_t entry_end = has_page ? p : p + 1;
    std::string entry;
    for (size_t i = 0; i < entry_end; ++i) {
      // Cells that are only dot leaders are left out of the entry.
      if (!is_not_dot_leader(parts[i])) continue;
      if (!entry.empty()) entry += ' ';
      entry += parts[i];
    }
    // An entry with a page is written as entry, tab, page. A page with no entry is written alone,
    // and an entry with no page without a tab.
    if (has_page) {
      if (!entry.empty()) {
        out += entry;
        out += '\t';
      }
      out += parts[p];
      out += '\n';
    } else if (!entry.empty()) {
      out += entry;
      out += '\n';
    }
  }
  return out;
}

}  // namespace

// One to three digits that are followed by ")", "-", "." or ":". "12. Costs" passes; "2024" (four
// digits) and "7" (nothing after the digits) fail.
bool has_number_prefix(std::string_view text) {
  std::string_view t = unicode::trim_start(text);
  size_t digits = 0;
  while (digits < t.size() && is_ascii_digit_byte(t[digits])) ++digits;
  if (digits < 1 || digits > 3 || digits == t.size()) return false;
  char next = t[digits];
  return next == ')' || next == '-' || next == '.' || next == ':';
}

bool first_letter_is_upper(std::string_view text) {
  char32_t c = first_alphabetic(text);
  return c != 0 && unicode::is_uppercase(c);
}

// A label is 3 to 80 bytes, ends in no clause mark, starts with an uppercase letter or a number
// prefix, and has one to six words.
bool looks_like_label(std::string_view text) {
  std::string_view t = trim(text);
  if (t.size() < 3 || t.size() > 80 || ends_with_clause_mark(t)) return false;
  if (!first_letter_is_upper(t) && !has_number_prefix(t)) return false;
  size_t words = count_alpha_words(t);
  return words >= 1 && words <= 6;
}

// An empty text counts as a leader. A trimmed text with at most two dots never does, so ". . . ."
// is a leader but "e.g." is not.
bool is_not_dot_leader(std::string_view text) {
  if (text.empty()) return false;
  std::string_view t = trim(text);
  if (std::count(t.begin(), t.end(), '.') <= 2) return true;
  size_t pos = 0;
  while (pos < t.size()) {
    char32_t c = unicode::next_char(t, pos);
    if (c != '.' && !unicode::is_white_space(c)) return true;
  }
  return false;
}

std::string table_to_markdown(const DetectedTable& table) {
  const CellRows& rows = table.cells;
  if (rows.empty() || rows.front().empty()) return {};
  if (table.is_index) return index_to_lines(rows);

  std::vector<Row> out;
  std::vector<std::string> notes;
  for (const auto& row : rows) {
    // Rows with every cell empty are dropped before any note or merge test.
    if (std::all_of(row.begin(), row.end(), [](const std::string& c) { return is_empty_cell(c); })) continue;
    std::string_view first = trim(row.front());
    if (is_note_row(first) || is_star_note(row, first)) {
      std::string note;
      for (const auto& cell : row) {
        std::string_view t = trim(cell);
        if (t.empty()) continue;
        if (!note.empty()) note += ' ';
        note += t;
      }
      notes.push_back(std::move(note));
      continue;
    }
    // With rows_final set, the rows are kept exactly as detected.
    if (!table.rows_final && should_merge(row, first, context_of(out, row))) {
      merge_into(out.back(), row);
      continue;
    }
    Row appended;
    appended.reserve(row.size());
    for (const auto& cell : row) appended.emplace_back(trim(cell));
    out.push_back(std::move(appended));
  }
  if (out.empty()) return {};

  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    append_line(text, out[i]);
    if (i == 0) {
      text += '|';
      // The separator is sized to the header row. Later rows keep their own widths.
      for (size_t c = 0; c < out[0].size(); ++c) text += "---|";
      text += '\n';
    }
  }
  if (!notes.empty()) {
    text += '\n';
    for (const auto& note : notes) {
      // The star of a star's note is the table's mark, not a list item's.
      if (note.starts_with("* ")) text += '\\';
      text += note;
      text += '\n';
    }
  }
  return text;
}

}  // namespace pagewright::tables
