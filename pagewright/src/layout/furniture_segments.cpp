/*
 * Splits each page into rows and each row into segments, and decides for each page-number
 * candidate, from its own segment, whether it is content, furniture or still open.
 * analyze_segments sorts the text items by page, height and x, gathers rows, and for_each_segment
 * cuts each row at wide gaps and hands each segment to SegmentAnalyzer::run. run writes
 * keep_number and furniture flags into the shared analysis and files segments that carry a
 * candidate at an end and enough words under a signature, for confirm_repeated_lines to compare
 * across pages. A candidate whose segment has no letters, punctuated numbers or table shape gets
 * no flag, so furniture_mask removes it.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "layout/furniture_phases.h"
#include "layout/text_measure.h"
#include "text_utils/text_utils.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::layout::furniture_detail {

namespace {

// A row takes items within 3 units of the height of its first item.
constexpr float kRowTolerance = 3.0f;

struct ItemTraits {
  std::string_view trimmed;
  bool alphabetic = false;    // some alphabetic character
  bool numeric = false;       // some numeric character
  bool other = false;         // some character neither numeric nor white space
  bool all_numeric = false;   // non-empty and numeric throughout
};

ItemTraits traits_of(const TextItem& item) {
  ItemTraits t;
  t.trimmed = trimmed(item.text);
  // Starts true only for non-empty text, so blank text is never all numeric.
  t.all_numeric = !t.trimmed.empty();
  size_t pos = 0;
  while (pos < t.trimmed.size()) {
    auto byte = static_cast<unsigned char>(t.trimmed[pos]);
    // Bytes below 0x80 are whole characters; others are decoded by next_char, which advances pos
    // past the sequence.
    char32_t c = byte < 0x80 ? static_cast<char32_t>(t.trimmed[pos++]) : unicode::next_char(t.trimmed, pos);
    bool numeric = unicode::is_numeric(c);
    if (unicode::is_alphabetic(c)) t.alphabetic = true;
    if (numeric) t.numeric = true;
    if (!numeric) t.all_numeric = false;
    if (!numeric && !unicode::is_white_space(c)) t.other = true;
  }
  return t;
}

// word must already be lowercase ASCII: only text is folded, and only A to Z.
bool equals_ascii_ci(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower_case(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  std::string out;
  // Non-ASCII text is lowercased through ICU under the root locale.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Leading and trailing white space is dropped and inner runs become one space, e.g. "  Page \t 3 "
// gives "Page 3".
std::string collapse_white_space(std::string_view text) {
  std::string out;
  size_t pos = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

size_t count_alphanumeric(std::string_view text) {
  size_t n = 0, pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) ++n;
  }
  return n;
}

class SegmentAnalyzer {
 public:
  SegmentAnalyzer(std::span<const TextItem> items, Candidates candidates, uint32_t limit,
                  FurnitureAnalysis& analysis, Signatures& signatures)
      : items_(items), candidates_(candidates), limit_(limit), analysis_(analysis), signatures_(signatures) {}

  void run(std::span<const size_t> segment) {
    std::vector<ItemTraits> traits;
    traits.reserve(segment.size());
    for (size_t index : segment) traits.push_back(traits_of(items_[index]));
    auto is_candidate = [&](size_t k) { return candidates_[segment[k]].has_value(); };

    // These flags come from non-candidate items only, while numeric_items also counts candidates.
    bool has_letters = false, mixed_number = false, pure_number = false, has_candidate = false;
    size_t numeric_items = 0;
    for (size_t k = 0; k < segment.size(); ++k) {
      const ItemTraits& t = traits[k];
      if (t.numeric && !t.alphabetic) ++numeric_items;
      if (is_candidate(k)) {
        has_candidate = true;
        continue;
      }
      if (t.alphabetic) has_letters = true;
      if (t.numeric && !t.alphabetic && t.other) mixed_number = true;
      if (t.all_numeric) pure_number = true;
    }
    // Example: plain items "4" and "7" beside candidate "12" give three numeric items and a pure
    // number, so the row reads as a table.
    bool table_row = numeric_items >= 3 && pure_number;

    // Checked before the early return below, so a bare "- 5 -" is removed whole, hyphens included.
    if (segment.size() == 3 && traits[0].trimmed == "-" && traits[2].trimmed == "-" && is_candidate(1)) {
      for (size_t index : segment) analysis_.furniture[index] = true;
    }
    // Numbers with nothing around them that marks content or a label get no flag here.
    if (!has_candidate || !(mixed_number || has_letters || table_row)) return;

    std::string segment_text, plain_text;
    for (size_t k = 0; k < segment.size(); ++k) {
      if (traits[k].trimmed.empty()) continue;
      append_word(segment_text, traits[k].trimmed);
      if (!is_candidate(k)) append_word(plain_text, traits[k].trimmed);
    }
    bool label_ok = text_utils::is_page_number_text(segment_text);

    std::vector<std::pair<size_t, uint32_t>> edges;
    for (size_t k = 0; k < segment.size(); ++k) {
      // Only candidates at the first or last position serve as edges.
      if ((k == 0 || k + 1 == segment.size()) && is_candidate(k)) {
        edges.emplace_back(segment[k], *candidates_[segment[k]]);
      }
    }
    // Needs eight letters or digits outside the numbers, e.g. "Layout Review Quarterly 12" files
    // under "layout review quarterly {number}"; raw text is collapsed and lowercased so pages that
    // differ only in spacing or case share a signature.
    if (!edges.empty() && count_alphanumeric(plain_text) >= 8) {
      std::string signature;
      for (size_t k = 0; k < segment.size(); ++k) {
        if (k > 0) signature += ' ';
        signature += is_candidate(k) ? std::string("{number}") : lower_case(collapse_white_space(items_[segment[k]].text));
      }
      const TextItem& first = items_[segment[0]];
      signatures_[signature].push_back(Occurrence{first.page, first.y, std::move(edges)});
    }

    for (size_t k = 0; k < segment.size(); ++k) {
      if (!is_candidate(k)) continue;
      size_t index = segment[k];
      bool has_prev = k > 0, has_next = k + 1 < segment.size();
      // A neighbour that is not a candidate and holds any character other than digits and white
      // space, letters included, ties the number to content; confirm_repeated_lines can still mark
      // such a number.
      auto touches = [&](size_t j) { return !is_candidate(j) && traits[j].other; };
      bool contact = (has_prev && touches(k - 1)) || (has_next && touches(k + 1));
      if (!contact) contact = table_row;
      // A number above the limit in a segment with letters is kept, e.g. 1500 beside words when
      // the limit is 100.
      analysis_.keep_number[index] = contact || (has_letters && *candidates_[index] > limit_);
      // Label words set furniture, which wins over keep_number in furniture_mask.
      if (label_ok) {
        bool after_page = has_prev && equals_ascii_ci(traits[k - 1].trimmed, "page");
        bool before_of = has_next && equals_ascii_ci(traits[k + 1].trimmed, "of");
        bool hyphens = has_prev && has_next && traits[k - 1].trimmed == "-" && traits[k + 1].trimmed == "-";
        if (after_page || before_of || hyphens) analysis_.furniture[index] = true;
      }
    }
    if (label_ok && segment.size() >= 4 && equals_ascii_ci(traits[0].trimmed, "page") && is_candidate(1) &&
        equals_ascii_ci(traits[2].trimmed, "of") && all_ascii_digits(traits[3].trimmed)) {
      // In "Page 3 of 12" the words and the total go along with the number.
      for (size_t k = 0; k < 4; ++k) analysis_.furniture[segment[k]] = true;
    }
  }

 private:
  static void append_word(std::string& out, std::string_view word) {
    if (!out.empty()) out += ' ';
    out.append(word);
  }

  std::span<const TextItem> items_;
  Candidates candidates_;
  uint32_t limit_;
  FurnitureAnalysis& analysis_;
  Signatures& signatures_;
};

// Cuts a row (ordered by x) where the next item starts more than 1.5 font sizes after the
// segment's right edge.
void for_each_segment(std::span<const TextItem> items, std::span<const size_t> row, SegmentAnalyzer& analyzer) {
  // k runs up to row.size() so the last segment is flushed. The gap is measured against the
  // largest font size in the segment, the next item included: size 10 and right edge 100 with the
  // next item at x 116 gives 16 > 15, a cut.
  size_t start = 0;
  float right = 0, size = 0;
  for (size_t k = 0; k <= row.size(); ++k) {
    if (k < row.size()) {
      const TextItem& item = items[row[k]];
      if (k == start) {
        right = right_edge(item);
        size = item.font_size;
        continue;
      }
      size = std::fmax(size, item.font_size);
      // A NaN gap fails the test and keeps the item in the segment.
      if (!(item.x - right > 1.5f * size)) {
        right = std::fmax(right, right_edge(item));
        continue;
      }
    }
    analyzer.run(row.subspan(start, k - start));
    start = k;
    if (k < row.size()) {
      right = right_edge(items[row[k]]);
      size = items[row[k]].font_size;
    }
  }
}

}  // namespace

Signatures analyze_segments(std::span<const TextItem> items, Candidates candidates, uint32_t limit,
                            FurnitureAnalysis& analysis) {
  std::vector<size_t> order;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    // Only non-blank Text and FormField items take part.
    if ((item.kind.is_text() || item.kind.is_form_field()) && !trimmed(item.text).empty()) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const TextItem& p = items[a];
    const TextItem& q = items[b];
    if (p.page != q.page) return p.page < q.page;
    // Descending y, then ascending x; total-order comparisons give NaN a fixed place so the sort
    // stays consistent.
    if (total_order_key(p.y) != total_order_key(q.y)) return total_greater(p.y, q.y);
    return total_less(p.x, q.x);
  });

  Signatures signatures;
  SegmentAnalyzer analyzer(items, candidates, limit, analysis, signatures);
  std::vector<size_t> row;
  size_t i = 0;
  while (i < order.size()) {
    const TextItem& first = items[order[i]];
    row.clear();
    size_t j = i;
    // Each item is compared with the row's first item, not its neighbour, so slowly drifting
    // heights start a new row.
    while (j < order.size() && items[order[j]].page == first.page &&
           (j == i || std::fabs(first.y - items[order[j]].y) < kRowTolerance)) {
      row.push_back(order[j]);
      ++j;
    }
    // for_each_segment's gap test needs the row in x order.
    std::stable_sort(row.begin(), row.end(),
                     [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
    for_each_segment(items, row, analyzer);
    i = j;
  }
  return signatures;
}

}  // namespace pagewright::layout::furniture_detail
