/*
 * Tests that judge whether a grid of cell strings reads as a table or as something else set in
 * columns: a key-value block, a ragged grid, paragraphs, code or pseudo-code, formula fragments,
 * numbered equations, repeated lines or running prose. Each public test walks the rows, counts
 * cells that pass small single-cell predicates (numeric, date, code, unit value, caps label,
 * letter-spaced), and compares the counts or ratios with fixed thresholds to return a yes or no.
 * No test keeps state between calls. Many of the tests trim each cell before judging it.
 */
#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "tables/cell_text.h"
#include "tables/content_tests.h"
#include "tables/grid_counts.h"
#include "tables/heuristic_steps.h"
#include "text_utils/text_utils.h"

namespace pagewright::tables {

namespace {

using unicode::trim;

// A cell counts as filled only when its string is non-empty; nothing is trimmed here, so a cell of
// spaces counts as filled.
bool is_filled(const std::string& cell) { return !cell.empty(); }

size_t filled_count(const std::vector<std::string>& row) {
  return static_cast<size_t>(std::count_if(row.begin(), row.end(), is_filled));
}

bool has_ascii_digit(std::string_view t) { return std::any_of(t.begin(), t.end(), is_ascii_digit_byte); }

// «NET REVENUE (USD)»: uppercase letters, white space and parentheses only.
bool is_caps_label(std::string_view t) {
  // Three bytes or fewer are never a label, so «ID» or «USD» fail; the limit counts bytes, not
  // characters.
  if (t.size() <= 3) return false;
  size_t pos = 0;
  while (pos < t.size()) {
    char32_t c = unicode::next_char(t, pos);
    if (!unicode::is_uppercase(c) && !unicode::is_white_space(c) && c != '(' && c != ')') return false;
  }
  return true;
}

// «2021-03-04», «12/31/2020».
bool is_date_like(std::string_view t) {
  // The text must be at most ten bytes («2021-03-04» is exactly ten) and hold a '/' or '-'. It may
  // hold only digits and those separators, and needs four digits or more, so «1-2» and «12/3» fail
  // while «1/2/34» passes.
  if (t.size() > 10 || t.find_first_of("/-") == std::string_view::npos) return false;
  if (t.find_first_not_of("0123456789/-") != std::string_view::npos) return false;
  return std::count_if(t.begin(), t.end(), is_ascii_digit_byte) >= 4;
}

// «A12», «Q3»: letters and numbers only, with a digit.
bool is_code_like(std::string_view t) {
  size_t pos = 0;
  while (pos < t.size()) {
    char32_t c = unicode::next_char(t, pos);
    // Below 0x80 only ASCII letters and digits pass, with case folded by setting bit 0x20. Above
    // it, the Unicode alphabetic and numeric classes decide.
    bool alnum = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9')
                          : (c >= 0xAA && unicode::is_alphabetic(c)) || (c >= 0xB2 && unicode::is_numeric(c));
    if (!alnum) return false;
  }
  // Empty text skips the loop and fails here, as does a word of letters alone such as «Total».
  return has_ascii_digit(t);
}

// «3.3V», «20 mA», «5 kHz».
bool is_unit_value(std::string_view t) {
  // Each mark is matched as a substring anywhere in the text, and the digit test below keeps plain
  // words out.
  static constexpr std::string_view kMarks[] = {"\u00B0", "V", "A", "Hz", "mA", "\u00B5", "pin", "MHz"};
  bool marked = std::any_of(std::begin(kMarks), std::end(kMarks),
                            [&](std::string_view m) { return t.find(m) != std::string_view::npos; });
  return marked && has_ascii_digit(t);
}

// «0.676 ± 0.074»: a measure with its spread.
bool is_value_with_spread(std::string_view t) {
  constexpr std::string_view kPlusMinus = "\u00B1";
  // Both sides of the sign must be numeric cells; «0.676 ± 0.074» splits into «0.676 » and «
  // 0.074», and is_numeric_cell trims each side.
  const size_t sign = t.find(kPlusMinus);
  return sign != std::string_view::npos && is_numeric_cell(t.substr(0, sign)) &&
         is_numeric_cell(t.substr(sign + kPlusMinus.size()));
}

// A cell is data if any single-cell test passes. It also counts if it holds parentheses and a
// digit («n (%) 5»), or a °C or °F temperature followed somewhere by «to».
bool is_data_like(std::string_view t) {
  if (is_numeric_cell(t) || is_date_like(t) || is_code_like(t) || is_unit_value(t) || is_value_with_spread(t))
    return true;
  if (t.find('(') != std::string_view::npos && t.find(')') != std::string_view::npos && has_ascii_digit(t)) {
    return true;
  }
  bool degrees = t.find("\u00B0C") != std::string_view::npos || t.find("\u00B0F") != std::string_view::npos;
  return degrees && t.find("to") != std::string_view::npos;
}

// «S U M M A R Y»: every four consecutive characters alternate letter and space.
bool is_letter_spaced(std::string_view t) {
  // The test works on decoded characters, so a spaced word in any script is judged per letter and
  // not per byte. Nine characters is the shortest text it accepts, as in «A B C D E».
  std::u32string chars = unicode::to_u32(t);
  if (chars.size() < 9) return false;
  auto letter = [](char32_t c) { return unicode::is_letter(c); };
  // Each window of four characters must be letter, space, letter, space or the reverse. A double
  // space or two adjacent letters anywhere fails the whole text.
  for (size_t i = 0; i + 4 <= chars.size(); ++i) {
    const char32_t* w = &chars[i];
    bool a = letter(w[0]) && w[1] == ' ' && letter(w[2]) && w[3] == ' ';
    bool b = w[0] == ' ' && letter(w[1]) && w[2] == ' ' && letter(w[3]);
    if (!a && !b) return false;
  }
  return true;
}

}  // namespace

// After trimming, only digits and + , - . are allowed, with at least one digit: «1,234.5» and «-3»
// pass, while «12%», «$5» and «--» fail.
bool is_numeric_cell(std::string_view text) {
  std::string_view t = trim(text);
  return !t.empty() && t.find_first_not_of("0123456789+,-.") == std::string_view::npos && has_ascii_digit(t);
}

// True when every cell is a one- or two-digit number; cells are not trimmed here, so « 7» fails.
// An empty span passes.
bool is_tiny_number(std::span<const std::string> cells) {
  return std::all_of(cells.begin(), cells.end(),
                     [](const std::string& c) { return c.size() <= 2 && is_all_ascii_digits(c); });
}

// More than 70% of rows must have fewer than three filled cells, more than half must start with a
// «Key:» or CAPS label, and the first row must have under seven cells. Example: 10 rows, 8 short
// and 6 labelled give 0.8 and 0.6, so the grid is a key-value block.
bool is_key_value_layout(const CellRows& rows) {
  if (rows.empty()) return false;
  size_t short_rows = 0;
  size_t labelled = 0;
  for (const auto& row : rows) {
    if (filled_count(row) < 3) ++short_rows;
    // An empty row still counts as short and in the divisor, but it can never be labelled.
    if (row.empty()) continue;
    std::string_view t = trim(row[0]);
    if (!t.empty() && (t.back() == ':' || is_caps_label(t))) ++labelled;
  }
  float r = static_cast<float>(rows.size());
  return rows[0].size() < 7 && static_cast<float>(short_rows) / r > 0.7f && static_cast<float>(labelled) / r > 0.5f;
}

// Each row's filled-cell count is compared with the most frequent count (the mode), within a
// tolerance of 2. When the first row has 16 cells or more, the tolerance is a quarter of its width
// instead.
bool has_consistent_columns(const CellRows& rows) {
  // Fewer than three rows are too few to judge and always pass.
  if (rows.size() < 3) return true;
  std::map<size_t, size_t> frequency;
  std::vector<size_t> counts;
  counts.reserve(rows.size());
  for (const auto& row : rows) {
    counts.push_back(filled_count(row));
    ++frequency[counts.back()];
  }
  size_t mode = 0;
  size_t best = 0;
  for (const auto& [count, times] : frequency) {
    if (times >= best) {  // ascending counts: the larger count wins a tie
      best = times;
      mode = count;
    }
  }
  size_t c0 = rows[0].size();
  // Example: a first row of 8 cells with a mode of 5 gives tolerance 2, so rows of 3 to 7 filled
  // cells are consistent; a first row of 20 cells gives tolerance 5.
  size_t tolerance = c0 >= 16 ? c0 / 4 : 2;
  size_t low = mode > tolerance ? mode - tolerance : 0;
  size_t consistent = static_cast<size_t>(
      std::count_if(counts.begin(), counts.end(), [&](size_t c) { return c >= low && c <= mode + tolerance; }));
  // In a wide grid, a few rows of one or two cells are section rows («Test set») between its
  // groups of rows: they say nothing about the columns. Many such rows are a ragged grid.
  size_t sparse = mode >= 6 ? static_cast<size_t>(
                                  std::count_if(counts.begin(), counts.end(), [&](size_t c) { return 4 * c <= mode; }))
                            : 0;
  // When more than a quarter of the rows are sparse, they stay in the divisor and the grid is
  // judged as ragged.
  if (4 * sparse > rows.size()) sparse = 0;
  // The divisor keeps at least three quarters of the rows, and there are at least three, so it is
  // never zero.
  float share = static_cast<float>(consistent) / static_cast<float>(rows.size() - sparse);
  // Grids with a first row of 16 cells or more need only a quarter of the rows to agree; narrower
  // grids need 40%. Example: 10 rows with 5 consistent and none sparse give 0.5, which passes.
  return c0 >= 16 ? share > 0.25f : share > 0.4f;
}

// Only cells below the first row are counted. Grids wider than two columns pass once any body cell
// is filled. Otherwise a data share over 20% (off body font) or over 30% passes, and a two-column
// grid also passes when its average body cell is under 26 bytes.
bool has_table_content(const CellRows& rows, bool body_font) {
  size_t n = 0;
  size_t data = 0;
  size_t bytes = 0;
  // Row 0 is left out of every count. When rows is empty, n stays zero and the function returns
  // before rows[0] is read.
  for (size_t r = 1; r < rows.size(); ++r) {
    for (const auto& cell : rows[r]) {
      std::string_view t = trim(cell);
      if (t.empty()) continue;
      ++n;
      bytes += t.size();
      if (is_data_like(t)) ++data;
    }
  }
  if (n == 0) return false;
  size_t c0 = rows[0].size();
  float share = static_cast<float>(data) / static_cast<float>(n);
  if (c0 > 2) return true;
  if (!body_font) return share > 0.2f;
  if (share > 0.3f) return true;
  // Example: body font, two columns, 10 body cells of 200 bytes with 2 data-like cells give a
  // share of 0.2, which fails the 0.3 test; the 20-byte average is under 26 and passes.
  return c0 == 2 && static_cast<float>(bytes) / static_cast<float>(n) < 26.0f;
}

// Signs of prose are checked in order: words hyphenated at line ends, a large empty share,
// letter-spaced headings, then long cells. Any one sign is enough.
bool is_paragraph_content(const CellRows& rows) {
  size_t r = rows.size();
  size_t c0 = r == 0 ? 0 : rows[0].size();
  if (r == 0 || c0 == 0) return false;
  std::vector<std::string_view> texts;
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      std::string_view t = trim(cell);
      if (!t.empty()) texts.push_back(t);
    }
  }
  size_t k = texts.size();
  // Three or fewer filled cells are too few to judge and give false.
  if (k <= 3) return false;
  float kf = static_cast<float>(k);

  // Only a cell that ends in a letter followed by '-' counts as hyphenated, so «-» and «12-»
  // don't.
  size_t hyphenated = static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [](std::string_view t) {
    if (t.size() < 2 || t.back() != '-') return false;
    std::string_view before = t.substr(0, t.size() - 1);
    return unicode::is_letter(unicode::last_char(before));
  }));
  // The share must be over 3%: among 40 filled cells one hyphenated cell gives 0.025 and fails,
  // and two give 0.05 and pass.
  if (static_cast<float>(hyphenated) / kf > 0.03f) return true;

  // With 11 rows or more, an empty share over 55% of first-row width times rows reads as prose.
  // Example: 12 rows of 4 give 48 slots; 20 filled leaves 0.58 empty.
  if (r >= 11 && 1.0f - kf / static_cast<float>(c0 * r) > 0.55f) return true;

  // Letter-spaced headings give prose away; letter-spaced names in rows of figures are row labels.
  size_t spaced = 0;
  for (const auto& row : rows) {
    if (std::any_of(row.begin(), row.end(), [](const std::string& c) { return is_numeric_cell(c); })) continue;
    for (const auto& cell : row) spaced += is_letter_spaced(trim(cell)) ? 1 : 0;
  }
  // The share must be over 8%: 2 spaced cells among 20 filled give 0.1 and pass.
  if (spaced > 0 && static_cast<float>(spaced) / kf > 0.08f) return true;

  size_t long_cells = 0;
  size_t bytes = 0;
  for (auto t : texts) {
    bytes += t.size();
    // A cell of 61 bytes or more is long.
    if (t.size() >= 61) ++long_cells;
  }
  float long_share = static_cast<float>(long_cells) / kf;
  float avg = static_cast<float>(bytes) / kf;
  // Example: 10 cells with 3 long and 450 bytes in all give a share of 0.3, which is not over 0.3.
  // That share is over 0.2 and the 45-byte average is over 40, so the cells read as prose.
  return long_share > 0.3f || (long_share > 0.2f && avg > 40.0f);
}

// A listing needs code syntax in at least three filled cells in ten, spread over two columns or
// more. code_columns grows to the widest row seen, so every column index of a ragged row falls
// within it.
bool is_code_listing(const CellRows& rows) {
  size_t non_empty = 0, code = 0;
  std::vector<bool> code_columns;
  for (const auto& row : rows) {
    if (code_columns.size() < row.size()) code_columns.resize(row.size(), false);
    for (size_t c = 0; c < row.size(); ++c) {
      std::string_view t = trim(row[c]);
      if (t.empty()) continue;
      ++non_empty;
      if (!text_utils::has_code_syntax(t)) continue;
      ++code;
      code_columns[c] = true;
    }
  }
  size_t columns = static_cast<size_t>(std::count(code_columns.begin(), code_columns.end(), true));
  // Example: 20 filled cells with 6 showing code syntax in two columns give 60 >= 60, so the grid
  // is a listing.
  return columns >= 2 && non_empty > 0 && 10 * code >= 3 * non_empty;
}

// True when four times the numeric cells of the body stay below its text-cell count. A grid of one
// row or none counts as lacking figures.
bool lacks_figures(const CellRows& rows) {
  if (rows.size() < 2) return true;
  // The body is a copy of every row after row 0.
  const CellRows body(rows.begin() + 1, rows.end());
  return 4 * count_numeric_cells(body) < count_text_cells(body);
}

namespace {

// A script of a formula: letters standing alone («s», «t 2», «i=1») or a sign of mathematics.
bool is_formula_script(std::string_view t) {
  // The loop tracks whether any letter occurs, the longest run of consecutive letters, and any
  // sign of mathematics: '=', '<', '>', the minus and prime signs, the Mathematical Operators
  // block or a Greek letter.
  size_t run = 0, longest = 0, pos = 0;
  bool letters = false, math = false;
  while (pos < t.size()) {
    const char32_t c = unicode::next_char(t, pos);
    const bool letter = unicode::is_letter(c);
    letters = letters || letter;
    run = letter ? run + 1 : 0;
    longest = std::max(longest, run);
    math = math || c == '=' || c == '<' || c == '>' || c == 0x2212 || c == 0x2032 || (c >= 0x2200 && c <= 0x22FF) ||
           (c >= 0x0391 && c <= 0x03C9);
  }
  // Argument lists of a formula: «P,H,w,t,,LC, Li».
  const bool arguments = letters && longest <= 2 && std::count(t.begin(), t.end(), ',') >= 2;
  // Example: «t 2» has letters with a longest run of 1 and passes. «ab» passes only with two
  // commas or a sign.
  return (letters && longest == 1) || math || arguments;
}

}  // namespace

// At least 40% of filled cells must be scripts. Any cell holding four letters in a row is a word
// and ends the test at once with false.
bool is_formula_fragments(const CellRows& rows) {
  size_t non_empty = 0, scripts = 0;
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      std::string_view t = trim(cell);
      if (t.empty()) continue;
      ++non_empty;
      if (is_formula_script(t)) ++scripts;
      size_t run = 0, pos = 0;
      while (pos < t.size()) {
        run = unicode::is_letter(unicode::next_char(t, pos)) ? run + 1 : 0;
        if (run >= 4) return false;
      }
    }
  }
  // Example: 10 filled cells with 4 scripts give 20 >= 20, so the grid is formula fragments.
  return non_empty > 0 && 5 * scripts >= 2 * non_empty;
}

namespace {

// An equation number at the margin: «(12)», «(4a)»; its number, or -1.
int equation_number(std::string_view text) {
  text = trim(text);
  // The text must be three bytes or more inside parentheses. One trailing lowercase letter is
  // dropped, and one to three digits must remain: «(12)» gives 12, «(4a)» gives 4, and «(1234)»
  // and «(a)» give -1.
  if (text.size() < 3 || text.front() != '(' || text.back() != ')') return -1;
  std::string_view inner = text.substr(1, text.size() - 2);
  if (!inner.empty() && inner.back() >= 'a' && inner.back() <= 'z') inner.remove_suffix(1);
  if (inner.empty() || inner.size() > 3 || !is_all_ascii_digits(inner)) return -1;
  return std::stoi(std::string(inner));
}

}  // namespace

// Displayed formulas need at least two rows whose last filled cell is an equation number. These
// must be at least half the filled rows and in order, and at most a third of the other cells may
// be numeric.
bool is_numbered_formulas(const CellRows& rows) {
  size_t filled_rows = 0, numbered = 0, other = 0, figures = 0;
  int last = -1;
  bool in_order = true;
  for (const auto& row : rows) {
    // end is a reverse iterator to the row's last filled cell; a row with no filled cell is
    // skipped.
    auto end = std::find_if(row.rbegin(), row.rend(), [](const std::string& c) { return !trim(c).empty(); });
    if (end == row.rend()) continue;
    ++filled_rows;
    const int number = equation_number(*end);
    if (number >= 0) {
      // «(4a)» and «(4b)» share a number; one may be skipped.
      if (numbered > 0 && !(number >= last && number <= last + 2)) in_order = false;
      ++numbered;
      last = number;
    }
    // std::next on a reverse iterator moves left, over the cells before the number.
    for (auto it = std::next(end); it != row.rend(); ++it) {
      if (trim(*it).empty()) continue;
      ++other;
      if (is_numeric_cell(*it)) ++figures;
    }
  }
  // Example: 6 filled rows with 4 numbered in order and 9 other cells, 2 of them numeric, give 4
  // >= 2, 8 >= 6 and 6 <= 9, so the grid is true here.
  return numbered >= 2 && 2 * numbered >= filled_rows && in_order && 3 * figures <= other;
}

// Counts rows with two or more filled cells, and among them the rows where every filled cell
// repeats one text. That text must be 8 bytes or more, hold a space and have four or more letters
// in ASCII words. At least two such rows, and at least a third of the multi-cell rows, are needed.
bool repeats_lines_side_by_side(const CellRows& rows) {
  size_t multi = 0, repeated = 0;
  for (const auto& row : rows) {
    std::vector<std::string_view> filled;
    for (const auto& cell : row) {
      if (!trim(cell).empty()) filled.push_back(trim(cell));
    }
    if (filled.size() < 2) continue;
    ++multi;
    const bool same = std::all_of(filled.begin(), filled.end(), [&](std::string_view t) { return t == filled[0]; });
    size_t letters = 0;
    for_each_ascii_word(filled[0], [&](std::string_view w) { letters += w.size(); });
    if (same && filled[0].size() >= 8 && letters >= 4 && filled[0].find(' ') != std::string_view::npos) ++repeated;
  }
  return repeated >= 2 && 3 * repeated >= multi;
}

namespace {

// The words that glue English sentences together; a table's labels and figures hold few.
constexpr std::array<std::string_view, 40> kGlueWords = {
    "a",    "an",  "the",  "of",   "to",   "in",    "on",    "at",   "by",   "for",  "with", "from", "into", "and",
    "or",   "but", "that", "this", "these", "which", "is",    "are",  "was",  "were", "be",   "been", "has",  "have",
    "it",   "its", "we",   "our",  "can",  "not",   "than",  "when", "where", "each", "such", "as"};

// Only ASCII case is folded and the lengths must match, so «The» and «THE» match «the».
bool is_glue_word(std::string_view word) {
  return std::any_of(kGlueWords.begin(), kGlueWords.end(), [&](std::string_view g) {
    if (g.size() != word.size()) return false;
    for (size_t i = 0; i < g.size(); ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != g[i]) return false;
    }
    return true;
  });
}

}  // namespace

// A figure cell holds a digit and no letter, as in «12.5%» or «(3)».
bool is_figure_cell(std::string_view text) {
  std::string_view t = trim(text);
  return has_ascii_digit(t) && !has_letter(t);
}

// Running prose needs at least 12 ASCII words, a quarter of them glue words, and figure cells in
// fewer than a fifth of the filled cells. Example: 40 words with 10 glue and 2 figures among 15
// cells pass.
bool is_running_prose(const CellRows& rows) {
  size_t words = 0, glue = 0, filled = 0, figures = 0;
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      std::string_view t = trim(cell);
      if (t.empty()) continue;
      ++filled;
      if (is_figure_cell(t)) ++figures;
      for_each_ascii_word(t, [&](std::string_view w) {
        ++words;
        if (is_glue_word(w)) ++glue;
      });
    }
  }
  return words >= 12 && 4 * glue >= words && 5 * figures < filled;
}

// From first_row on, at least three rows must have a filled cell. Then either 80% of those rows
// start with a line number such as «12:», or half of them, with their cells joined by spaces, read
// as listing steps or pseudo-code.
bool is_pseudo_code_listing(const CellRows& rows, size_t first_row) {
  size_t numbered = 0, keyed = 0, statements = 0;
  for (size_t r = first_row; r < rows.size(); ++r) {
    auto first = std::find_if(rows[r].begin(), rows[r].end(), [](const std::string& c) { return !trim(c).empty(); });
    if (first == rows[r].end()) continue;
    ++keyed;
    // The key's first word: a cell may hold several numbered lines.
    std::string_view key = first_word(trim(*first));
    // «12:» counts, while «:» and «1.» don't.
    if (key.size() >= 2 && key.back() == ':' && is_all_ascii_digits(key.substr(0, key.size() - 1))) ++numbered;
    std::string row;
    for (const auto& cell : rows[r]) {
      std::string_view t = trim(cell);
      if (t.empty()) continue;
      if (!row.empty()) row += ' ';
      row += t;
    }
    if (text_utils::listing_step(row) || text_utils::pseudo_code_kind(row) != text_utils::PseudoCode::None)
      ++statements;
  }
  // Example: 5 keyed rows with 4 numbered give 20 >= 20, so the rows are a listing.
  return keyed >= 3 && (5 * numbered >= 4 * keyed || 2 * statements >= keyed);
}

}  // namespace pagewright::tables
