#include "markdown/listings.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "markdown/float_placement.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

using text_utils::ListingStep;
using text_utils::PseudoCode;

constexpr size_t kSpacesPerLevel = 4;
constexpr size_t kDeepestLevel = 10;
// Unnumbered lines a numbered run may hold between two steps (a statement wrapped, a comment).
constexpr size_t kLinesBetweenSteps = 3;

bool is_algorithm_caption(std::string_view text) {
  return is_caption(text) && unicode::to_lower(unicode::trim(text)).starts_with("algorithm");
}

// The word that names a block: "for" of "for all v ∈ S do" and of "end for".
std::string block_word(std::string_view statement, PseudoCode kind) {
  std::string lowered = unicode::to_lower(unicode::trim(statement));
  if (kind == PseudoCode::Closer) {
    if (lowered.starts_with("end") && lowered.size() > 3 && lowered[3] != ' ') return lowered.substr(3);
    lowered = std::string(unicode::trim(std::string_view(lowered).substr(std::min<size_t>(3, lowered.size()))));
  }
  const size_t end = lowered.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
  std::string word = lowered.substr(0, end);
  if (word == "forall" || word == "foreach") return "for";
  if (word == "elseif") return "if";
  return word;
}

class ListingFinder {
 public:
  ListingFinder(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size, float gap)
      : lines_(lines), texts_(texts), body_(body_size), gap_(gap), steps_(lines.size()), kinds_(lines.size()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      steps_[i] = text_utils::listing_step(texts[i]);
      kinds_[i] = text_utils::pseudo_code_kind(statement(i));
    }
  }

  Listings find() {
    Listings out;
    out.lines.assign(lines_.size(), false);
    out.texts.assign(lines_.size(), {});
    marked_ = &out.lines;
    mark_numbered_runs();
    mark_captioned_listings();
    mark_closed_blocks();
    for (size_t start = 0; start < lines_.size();) {
      if (!out.lines[start]) {
        ++start;
        continue;
      }
      size_t end = start + 1;
      while (end < lines_.size() && out.lines[end] && lines_[end].page == lines_[start].page) ++end;
      write_block(start, end, out.texts);
      start = end;
    }
    return out;
  }

 private:
  std::string_view statement(size_t i) const {
    std::string_view text = texts_[i];
    return steps_[i] ? text.substr(std::min(steps_[i]->statement, text.size())) : text;
  }
  bool reads_as_pseudo_code(size_t i) const { return steps_[i] || kinds_[i] != PseudoCode::None; }
  // Line i + 1 goes on under line i at line spacing, or is a piece of a formula on line i's
  // baseline or a little above it (the rest of a statement after a sum's limits).
  bool linked(size_t i, float limit) const {
    if (i + 1 >= lines_.size() || lines_[i + 1].page != lines_[i].page) return false;
    const float d = lines_[i].y - lines_[i + 1].y;
    return d > -0.8f * body_ && d <= limit;
  }
  bool linked(size_t i) const { return linked(i, gap_); }
  void mark(size_t first, size_t last) {
    for (size_t k = first; k <= last; ++k) (*marked_)[k] = true;
  }
  // The heads over a listing's first line and the block ends under its last go with it.
  void mark_with_heads_and_ends(size_t first, size_t last) {
    while (first > 0 && linked(first - 1) && kinds_[first - 1] == PseudoCode::Head) --first;
    while (linked(last) && kinds_[last + 1] == PseudoCode::Closer && !steps_[last + 1]) ++last;
    mark(first, last);
  }

  void mark_numbered_runs() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!steps_[i]) continue;
      size_t last = i, count = 1, between = 0;
      unsigned number = steps_[i]->number;
      for (size_t j = i; linked(j) && between < kLinesBetweenSteps;) {
        ++j;
        if (!steps_[j]) {
          ++between;
          continue;
        }
        if (steps_[j]->number != number + 1) break;
        number = steps_[j]->number;
        last = j;
        ++count;
        between = 0;
      }
      if (count < 3) continue;
      mark_with_heads_and_ends(i, last);
      i = last;
    }
  }

  bool holds_pseudo_code(size_t first, size_t last) const {
    size_t code = 0;
    for (size_t k = first; k <= last; ++k) code += reads_as_pseudo_code(k) ? 1 : 0;
    return code >= 2 && 3 * code >= last - first + 1;
  }

  void mark_captioned_listings() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!is_algorithm_caption(texts_[i])) continue;
      // Under the caption: the box's first line may stand a little further off than the
      // spacing of its lines.
      if (linked(i, std::max(gap_, 2.5f * body_))) {
        // A caption that wraps goes on in lower case: its lines are no statements.
        size_t first = i + 1;
        while (first < i + 3 && linked(first) && !reads_as_pseudo_code(first) &&
               unicode::is_lowercase(unicode::first_char(texts_[first])) && ends_mid_sentence(texts_[first - 1]))
          ++first;
        size_t last = first;
        while (linked(last) && !is_caption(texts_[last + 1])) ++last;
        if (holds_pseudo_code(first, last)) {
          mark(first, last);
          continue;
        }
      }
      // Over it, for a caption set under its listing.
      if (i > 0 && linked(i - 1, std::max(gap_, 2.5f * body_))) {
        size_t first = i - 1;
        while (first > 0 && linked(first - 1) && !is_caption(texts_[first - 1])) --first;
        if (holds_pseudo_code(first, i - 1)) mark(first, i - 1);
      }
    }
  }

  // In each run of lines at line spacing, a block end closes the nearest open head of its
  // kind; the lines from that head to the end are a listing.
  void mark_closed_blocks() {
    for (size_t start = 0; start < lines_.size();) {
      size_t end = start;
      while (linked(end)) ++end;
      std::vector<std::pair<size_t, std::string>> open;
      for (size_t k = start; k <= end; ++k) {
        if (kinds_[k] == PseudoCode::Opener) {
          const std::string word = block_word(statement(k), kinds_[k]);
          if (word != "else") open.emplace_back(k, word);
        } else if (kinds_[k] == PseudoCode::Closer) {
          const std::string word = block_word(statement(k), kinds_[k]);
          auto it = std::find_if(open.rbegin(), open.rend(),
                                 [&](const auto& o) { return word.empty() || o.second == word; });
          if (it == open.rend()) continue;
          const size_t head = it->first;
          open.erase(std::next(it).base(), open.end());
          if (k - head >= 2) mark_with_heads_and_ends(head, k);
        }
      }
      start = end + 1;
    }
  }

  // Where the statement of line k starts: right of its step number when the number is a run of
  // its own, at the line's start when it has no number.
  std::optional<float> statement_x(size_t k) const {
    const TextLine& line = lines_[k];
    if (line.items.empty()) return std::nullopt;
    if (!steps_[k]) return first_x(line);
    const std::string_view first = unicode::trim(line.items.front().text);
    if (line.items.size() >= 2 && first.ends_with(':') && text_utils::listing_step(first)) return line.items[1].x;
    return std::nullopt;
  }

  void write_block(size_t start, size_t end, std::vector<std::string>& texts) const {
    std::vector<std::optional<float>> xs(end - start);
    std::optional<float> base;
    size_t digits = 0;
    for (size_t k = start; k < end; ++k) {
      if (steps_[k]) digits = std::max(digits, std::to_string(steps_[k]->number).size());
      if (kinds_[k] == PseudoCode::Head && !steps_[k]) continue;
      xs[k - start] = statement_x(k);
      if (xs[k - start] && (!base || *xs[k - start] < *base)) base = xs[k - start];
    }
    // One level of nesting: the smallest indent of a statement past the leftmost.
    std::optional<float> unit;
    for (const auto& x : xs) {
      if (!x || !base) continue;
      const float offset = *x - *base;
      if (offset > 0.3f * body_ && (!unit || offset < *unit)) unit = offset;
    }
    for (size_t k = start; k < end; ++k) {
      std::string& text = texts[k];
      if (kinds_[k] == PseudoCode::Head && !steps_[k]) {
        text = texts_[k];
        continue;
      }
      size_t level = 0;
      if (const auto& x = xs[k - start]; x && base && unit)
        // Clamped as a float: a statement set far off the page would not fit a size_t.
        level = static_cast<size_t>(
            std::clamp(std::round((*x - *base) / *unit), 0.0f, static_cast<float>(kDeepestLevel)));
      // The nesting goes before the step number: spaces inside a line do not survive the
      // clean-up of the Markdown, those that open it do.
      text = std::string(level * kSpacesPerLevel, ' ');
      if (steps_[k]) {
        const std::string number = std::to_string(steps_[k]->number);
        text += std::string(digits - number.size(), ' ') + number + ": ";
      } else if (digits > 0) {
        text += std::string(digits + 2, ' ');
      }
      text += statement(k);
    }
  }

  std::span<const TextLine> lines_;
  std::span<const std::string> texts_;
  float body_;
  float gap_;
  std::vector<std::optional<ListingStep>> steps_;
  std::vector<PseudoCode> kinds_;
  std::vector<bool>* marked_ = nullptr;
};

}  // namespace

Listings find_listings(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size,
                       float paragraph_gap) {
  return ListingFinder(lines, texts, body_size, paragraph_gap).find();
}

}  // namespace pagewright::markdown
