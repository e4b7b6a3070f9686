/*
 * Turns a page's positioned text fragments into work items for table detection.
 * merge_row_fragments groups fragments into rows by y, sorts each row by x and joins neighbours
 * into merged items, recording which fragment indices each one came from. build_work_items then
 * drops typed rule lines and marks each merged item eligible only when every source fragment
 * passes the zone check and the zero-width test. It also tries to cut each item into column
 * pieces, first at double spaces in typewriter text, then as a long run of figures. Its items,
 * merged_index and eligible outputs stay parallel, one entry per piece.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "tables/cell_text.h"
#include "tables/heuristic_steps.h"
#include "tables/position_index.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

constexpr float kRowTolerance = 5.0f;

// The merged item being built from one row's fragments.
class MergeRun {
 public:
  // The run keeps a pointer to its first fragment, so the caller's item array must outlive it;
  // that fragment's size stays the reference for every later comparison.
  MergeRun(size_t index, const TextItem& first, bool is_protected)
      : first_(&first), text_(first.text), left_(first.x), right_(first.x + first.width), size_(first.font_size) {
    sources_.push_back(index);
    note_flags(first, is_protected);
  }

  // Absorbs the next fragment of the row, or answers false when it starts a new item.
  bool absorb(size_t index, const TextItem& next, bool is_protected) {
    // At size 10, a fragment of size 12.5 (a difference of 2.5, more than 2) starts a new item.
    if (std::fabs(next.font_size - size_) > 0.2f * size_) return false;
    bool differs =
        (next.underline ? any_plain_ : any_underlined_) || (next.strikethrough ? any_unstruck_ : any_struck_);
    // A change of underline or strikethrough against any earlier fragment splits the run only when
    // a protected fragment is already in it or is arriving.
    if (differs && (any_protected_ || is_protected)) return false;
    float gap = next.x - right_;
    // A typewriter face spaces words by a full 0.6 em: one space joins words, two part columns.
    const float widest = first_->monospace && next.monospace ? 0.75f * size_ : 0.5f * size_;
    // At size 10, a gap above 5 (7.5 when both are monospace) or an overlap beyond 5 ends the run;
    // a gap above 0.8 joins with one space, and smaller gaps join directly.
    if (gap > widest || gap < -0.5f * size_) return false;
    if (gap > 0.08f * size_) text_ += ' ';
    text_ += next.text;
    sources_.push_back(index);
    // Only the right edge moves; the left edge and the size stay those of the first fragment.
    right_ = next.x + next.width;
    note_flags(next, is_protected);
    return true;
  }

  // Keeps the first fragment's other fields, such as y and style flags, and overrides text, x,
  // width and size.
  TextItem item() const {
    TextItem out = *first_;
    out.text = text_;
    out.x = left_;
    out.width = right_ - left_;
    out.font_size = size_;
    return out;
  }
  // Returned by reference so the caller can move the list out just before the run is replaced or
  // dropped.
  std::vector<size_t>& sources() { return sources_; }

 private:
  // Records which side of each style the run has seen, so absorb can tell whether a new fragment
  // differs from any earlier one.
  void note_flags(const TextItem& item, bool is_protected) {
    (item.underline ? any_underlined_ : any_plain_) = true;
    (item.strikethrough ? any_struck_ : any_unstruck_) = true;
    any_protected_ = any_protected_ || is_protected;
  }

  const TextItem* first_;
  std::string text_;
  float left_;
  float right_;
  float size_;
  std::vector<size_t> sources_;
  bool any_underlined_ = false, any_plain_ = false, any_struck_ = false, any_unstruck_ = false;
  bool any_protected_ = false;
};

// next_char advances pos. The result is true once two alphabetic characters are adjacent, so «12a»
// passes and «Total» does not.
bool has_two_letters_in_a_row(std::string_view text) {
  size_t pos = 0;
  bool previous = false;
  while (pos < text.size()) {
    bool letter = unicode::is_alphabetic(unicode::next_char(text, pos));
    if (letter && previous) return true;
    previous = letter;
  }
  return false;
}

// «12.5», «(3%)», «-1,200».
bool is_number_token(std::string_view t) {
  // A lone «-» or «()» fails because it has no digit.
  return t.find_first_not_of("0123456789%()+,-.") == std::string_view::npos &&
         t.find_first_of("0123456789") != std::string_view::npos;
}

bool is_dash_token(std::string_view t) { return t == "-" || t == "\u2012" || t == "\u2013" || t == "\u2014"; }

}  // namespace

// Output runs row by row, left to right; source_indices[k] lists the input indices folded into
// items[k].
MergedItems merge_row_fragments(std::span<const TextItem> items, const std::unordered_set<size_t>& protected_set) {
  FirstNearKey keys(kRowTolerance);
  std::vector<float> row_keys;
  std::vector<std::vector<size_t>> rows;
  for (size_t i = 0; i < items.size(); ++i) {
    // An index equal to rows.size() means no key was within tolerance, so a new row opens, keyed
    // by this item's y.
    size_t row = keys.find_or_add(items[i].y);
    if (row == rows.size()) {
      rows.emplace_back();
      row_keys.push_back(items[i].y);
    }
    rows[row].push_back(i);
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [&](size_t a, size_t b) { return items[a].x < items[b].x; });
  }
  std::vector<size_t> order(rows.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = r;
  // The stable sort keeps first-seen order among rows with equal keys.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return total_greater(row_keys[a], row_keys[b]); });

  MergedItems out;
  auto is_protected = [&](size_t i) { return protected_set.contains(i); };
  for (size_t r : order) {
    const auto& row = rows[r];
    std::optional<MergeRun> run;
    for (size_t i : row) {
      // A refused fragment closes the current item and starts a new run, so one row can yield
      // several merged items.
      if (run && run->absorb(i, items[i], is_protected(i))) continue;
      if (run) {
        out.items.push_back(run->item());
        out.source_indices.push_back(std::move(run->sources()));
      }
      run.emplace(i, items[i], is_protected(i));
    }
    if (run) {
      out.items.push_back(run->item());
      out.source_indices.push_back(std::move(run->sources()));
    }
  }
  return out;
}

std::optional<std::vector<TextItem>> split_numeric_run(const TextItem& item) {
  // At font size 10 the width must exceed 200; the negated test also rejects a NaN width.
  if (!(item.width > 20.0f * item.font_size)) return std::nullopt;
  if (has_two_letters_in_a_row(item.text)) return std::nullopt;
  std::vector<std::string_view> tokens = words_of(item.text);
  std::vector<std::string> pieces;
  for (size_t k = 0; k < tokens.size(); ++k) {
    std::string_view t = tokens[k];
    // «$ 12 $ 14 -» gives «$ 12», «$ 14» and «-»; a dollar sign with no number after it cancels
    // the split.
    if (t == "$") {
      if (k + 1 == tokens.size() || !is_number_token(tokens[k + 1])) return std::nullopt;
      pieces.push_back("$ " + std::string(tokens[k + 1]));
      ++k;
    } else if (is_number_token(t) || is_dash_token(t)) {
      pieces.emplace_back(t);
    } else {
      return std::nullopt;
    }
  }
  if (pieces.size() < 3) return std::nullopt;
  // Width 300 and three pieces give a slot of 100, pieces at x+50, x+150 and x+250, each 90 wide.
  float slot = item.width / static_cast<float>(pieces.size());
  std::vector<TextItem> out;
  out.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    TextItem piece = item;
    piece.text = std::move(pieces[i]);
    piece.x = (static_cast<float>(i) * slot + item.x) + 0.5f * slot;
    piece.width = 0.9f * slot;
    out.push_back(std::move(piece));
  }
  return out;
}

// Matches, for example, «==========» or «----------» once trimmed.
bool is_typed_rule(std::string_view text) {
  std::string_view t = unicode::trim(text);
  return t.size() >= 10 && t.find_first_not_of("-_=") == std::string_view::npos;
}

std::optional<std::vector<TextItem>> split_at_spaced_columns(const TextItem& item) {
  if (!item.monospace || !(item.width > 0)) return std::nullopt;
  const std::u32string chars = unicode::to_u32(item.text);
  if (chars.size() < 4) return std::nullopt;
  // Positions assume an even advance per code point: 20 characters over width 100 give 5 each.
  const float advance = item.width / static_cast<float>(chars.size());
  std::vector<TextItem> out;
  size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && unicode::is_white_space(chars[i])) ++i;
    if (i == chars.size()) break;
    // A piece runs to the first two spaces in a row.
    size_t end = i;
    // A single space, even one that is the last character, stays inside the piece; end stops on
    // the first of two spaces.
    while (end < chars.size() &&
           !(unicode::is_white_space(chars[end]) && end + 1 < chars.size() && unicode::is_white_space(chars[end + 1])))
      ++end;
    size_t last = end;
    while (last > i && unicode::is_white_space(chars[last - 1])) --last;
    // Figures wider than their column are parted by one space only: «960 1,040 1,120».
    std::vector<std::pair<size_t, size_t>> spans;  // [from, to) in characters
    const std::string whole = unicode::to_utf8(std::u32string_view(chars).substr(i, last - i));
    const std::vector<std::string_view> words = words_of(whole);
    // So are figures after a label's dot leader: «0.99 ........ 1,360 1,440».
    size_t figures_from = 0;
    // figures_from lands just past the last word of three or more dots; every later word must be a
    // number for the piece to be cut.
    for (size_t w = 0; w < words.size(); ++w) {
      if (words[w].size() >= 3 && words[w].find_first_not_of('.') == std::string_view::npos) figures_from = w + 1;
    }
    const bool split = words.size() >= 2 && figures_from < words.size() &&
                       std::all_of(words.begin() + static_cast<std::ptrdiff_t>(figures_from), words.end(),
                                   is_number_token);
    if (split) {
      // The walk takes each word to be the next run of non-space characters and counts in code
      // points. For «0.99 ........ 1,360 1,440», figures_from is 2, giving «0.99 ........»,
      // «1,360» and «1,440».
      size_t at = i;
      for (size_t w = 0; w < words.size(); ++w) {
        while (unicode::is_white_space(chars[at])) ++at;
        const size_t n = unicode::char_count(words[w]);
        if (w < figures_from && !spans.empty()) {
          spans.back().second = at + n;  // the label and its leader stay one piece
        } else {
          spans.emplace_back(at, at + n);
        }
        at += n;
      }
    } else {
      spans.emplace_back(i, last);
    }
    for (const auto& [from, to] : spans) {
      TextItem piece = item;
      piece.text = unicode::to_utf8(std::u32string_view(chars).substr(from, to - from));
      // With an advance of 5, span [4, 9) gives x+20 and width 25.
      piece.x = item.x + advance * static_cast<float>(from);
      piece.width = advance * static_cast<float>(to - from);
      out.push_back(std::move(piece));
    }
    // end sits on the first of two spaces or at the end of the text; the next pass skips those
    // spaces.
    i = end;
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

WorkItems build_work_items(std::span<const TextItem> items, const StruckZones& zones) {
  WorkItems out;
  // The protected indices are those a style change may not merge across.
  out.merged = merge_row_fragments(items, protected_items(items, zones));
  std::vector<bool> allowed(items.size());
  for (size_t i = 0; i < items.size(); ++i) allowed[i] = zone_allows(items[i], zones);
  // Text turned a quarter round advances along y only: its width across the page is zero. Such
  // a side label beside a table is no column of it. (Where most widths are zero the page's
  // widths were not measured, and nothing is told from them.)
  const auto measured = static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](const TextItem& item) { return item.width > 0; }));
  // At least half the items must have a positive width before a zero width counts as rotated text;
  // with no items the loop does nothing.
  if (2 * measured >= items.size()) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].width == 0 && !unicode::is_blank(items[i].text)) allowed[i] = false;
    }
  }
  for (size_t k = 0; k < out.merged.items.size(); ++k) {
    // A line typed as a rule («-------») parts a typewriter table; it is no cell of it.
    if (is_typed_rule(out.merged.items[k].text)) continue;
    bool eligible = std::all_of(out.merged.source_indices[k].begin(), out.merged.source_indices[k].end(),
                                [&](size_t i) { return allowed[i]; });
    // Spaced columns are tried first, and each piece keeps k and the eligibility of the item it
    // came from.
    auto pieces = split_at_spaced_columns(out.merged.items[k]);
    if (!pieces) pieces = split_numeric_run(out.merged.items[k]);
    if (pieces) {
      for (auto& piece : *pieces) {
        out.items.push_back(std::move(piece));
        out.merged_index.push_back(k);
        out.eligible.push_back(eligible);
      }
    } else {
      out.items.push_back(out.merged.items[k]);
      out.merged_index.push_back(k);
      out.eligible.push_back(eligible);
    }
  }
  return out;
}

}  // namespace pagewright::tables
