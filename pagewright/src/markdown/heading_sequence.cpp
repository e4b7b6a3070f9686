// The document-wide heading pass: candidates that look alike are promoted together when their
// numbers nest (3. and 3.2.) or when they form a small distinctive sidebar style.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "layout/layout_log.h"
#include "log/log.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "markdown/page_line_index.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Log target for this pass's debug lines, which keeps them apart from other passes' output.
constexpr std::string_view kTarget = "pagewright::markdown::heading";

// What every group is judged against.
struct DocumentFacts {
  // The font holding the most characters in non-bold runs. It is empty when the document has no
  // non-bold run.
  std::optional<std::string> body_font;
  // The column bucket holding the most characters of lines that are not bold-dominant. It is empty
  // when no such line exists.
  std::optional<int32_t> body_column;
  // Set when candidates make up more than a fifth of the content lines. A crowded document is
  // never distinctive, so it gets no sidebar promotions.
  bool crowded = false;
  // The largest group size that is judged at all. detect_heading_sequence raises it to a fifth of
  // the content lines when that is more than 4.
  size_t group_limit = 4;
};

// Sums the trimmed character count of every non-bold run per font and returns the font with the
// largest total. The map keys view into the runs' own strings, so the winner is copied into a
// std::string before it is returned.
std::optional<std::string> find_body_font(std::span<const TextLine> lines) {
  std::unordered_map<std::string_view, uint64_t> totals;
  for (const TextLine& line : lines) {
    for (const TextItem& item : line.items) {
      if (!item.bold) totals[item.font] += unicode::char_count(unicode::trim(item.text));
    }
  }
  std::optional<std::string_view> best;
  uint64_t best_total = 0;
  for (const auto& [font, total] : totals) {
    // Equal totals go to the name that sorts first, so the answer does not depend on hash map
    // order. For example, Arial and Times with 500 characters each give Arial.
    if (!best || total > best_total || (total == best_total && font < *best)) {
      best = font;
      best_total = total;
    }
  }
  return best ? std::optional<std::string>(*best) : std::nullopt;
}

// Counts the same way as the body font, but per column bucket of whole lines, measured by the
// precomputed texts, which must run parallel to lines. Empty and bold-dominant lines are left out
// so that headings and sidebars do not pull the column.
std::optional<int32_t> find_body_column(std::span<const TextLine> lines, std::span<const std::string> texts) {
  std::map<int32_t, uint64_t> totals;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].items.empty() || is_bold_dominant(lines[i])) continue;
    totals[column_bucket(lines[i])] += unicode::char_count(texts[i]);
  }
  std::optional<int32_t> best;
  uint64_t best_total = 0;
  for (const auto& [bucket, total] : totals) {  // ascending: the smaller bucket keeps a tie
    if (!best || total > best_total) {
      best = bucket;
      best_total = total;
    }
  }
  return best;
}

using NumberKey = std::pair<bool, std::vector<uint32_t>>;

// Numbered members whose number extends, or is extended by, another member's, the two lines
// on different pages or at least three lines apart. Numbers are looked up by their prefixes,
// so a group of many numbered lines is not compared pair by pair. A list of five or more
// relatives always holds one far enough away: only four lines lie within two of a line.
std::set<size_t> hierarchy_lines(std::span<const HeadingCandidate* const> numbered, std::span<const TextLine> lines) {
  // Each number is filed under itself in exact and under every proper prefix in extended. For
  // example, 3.1.2 goes under exact {3,1,2} and under extended {3} and {3,1}. The roman flag is
  // part of every key, so II. and 2.1. never meet.
  std::map<NumberKey, std::vector<const HeadingCandidate*>> exact, extended;
  for (const HeadingCandidate* c : numbered) {
    const std::vector<uint32_t>& parts = c->number->parts;
    exact[{c->number->roman, parts}].push_back(c);
    for (size_t depth = 1; depth < parts.size(); ++depth)
      extended[{c->number->roman, std::vector<uint32_t>(parts.begin(), parts.begin() + depth)}].push_back(c);
  }
  // Returns true once any relative lies on another page or at least three lines from x. Relatives
  // always have longer or shorter numbers than x, so x is never compared with itself.
  auto far_one = [&](const HeadingCandidate* x, const std::vector<const HeadingCandidate*>& relatives) {
    size_t checked = 0;
    for (const HeadingCandidate* y : relatives) {
      if (++checked > 5) return true;
      size_t distance = x->line > y->line ? x->line - y->line : y->line - x->line;
      if (lines[x->line].page != lines[y->line].page || distance >= 3) return true;
    }
    return false;
  };
  std::set<size_t> out;
  for (const HeadingCandidate* x : numbered) {
    const std::vector<uint32_t>& parts = x->number->parts;
    bool related = false;
    if (auto it = extended.find({x->number->roman, parts}); it != extended.end()) related = far_one(x, it->second);
    for (size_t depth = 1; depth < parts.size() && !related; ++depth) {
      auto it = exact.find({x->number->roman, std::vector<uint32_t>(parts.begin(), parts.begin() + depth)});
      if (it != exact.end()) related = far_one(x, it->second);
    }
    if (related) out.insert(x->line);
  }
  return out;
}

// True when the last word, lowered for ASCII capitals only, is one of a fixed set of short joining
// words, which makes the sidebar checks reject the label. Text with no words gives false.
bool ends_in_joining_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"a",  "an", "as",  "at",  "by",  "in",   "of",  "on",
                                                "or", "to", "and", "for", "the", "from", "with"};
  std::vector<std::string_view> words = split_words(text);
  if (words.empty()) return false;
  std::string last(words.back());
  // Adding 32 maps A-Z onto a-z; all other bytes, UTF-8 continuation bytes included, stay as they
  // are.
  for (char& c : last) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return std::find(std::begin(kWords), std::end(kWords), last) != std::end(kWords);
}

// A label such as "A 12".
bool is_letter_number_label(std::string_view text) {
  // Needs exactly two words: the first a single alphabetic character that next_char consumes
  // whole, the second nothing but ASCII digits. For example, A 12 passes, while AB 12 and A 1b
  // fail.
  std::vector<std::string_view> words = split_words(text);
  if (words.size() != 2) return false;
  size_t pos = 0;
  char32_t c = unicode::next_char(words[0], pos);
  if (pos != words[0].size() || !unicode::is_alphabetic(c)) return false;
  return std::all_of(words[1].begin(), words[1].end(), [](char d) { return d >= '0' && d <= '9'; });
}

// Text on the member's baseline (within 2) that starts 24 points or more away: another column.
bool shares_baseline(const TextLine& line, const PageLineIndex& index) {
  // first_x_range gives the smallest and largest starting x of the lines on this page whose
  // baselines lie within two points of this one, the member's own line included. A label at x 40
  // beside text starting at x 300 gives 260, well past 24.
  auto range = index.first_x_range(line.page, line.y, {-2.0f, true, 2.0f, true});
  if (!range) return false;
  const float x = line.items.front().x;
  return range->second - x >= 24.0f || range->first - x <= -24.0f;
}

// Judges one style group at a time. It holds views of the lines and texts and a reference to the
// facts, all of which must outlive it, and it builds the page line index the first time a sidebar
// check needs it.
class SequenceDecider {
 public:
  SequenceDecider(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size,
                  std::span<const float> heading_sizes, const DocumentFacts& facts)
      : lines_(lines), texts_(texts), body_(body_size), sizes_(heading_sizes), facts_(facts) {}

  // Two independent routes lead to promotion. Members in a nesting, far-apart numbering are
  // promoted one by one, and the whole group is promoted when it passes both the sidebar checks
  // and the placement checks. Levels are written into the map by line index.
  void decide(std::span<const HeadingCandidate* const> members, std::unordered_map<size_t, int>& levels) {
    // Groups with fewer than two members or more than group_limit are skipped on both routes. With
    // 20 content lines the limit is 4, so five numbered lines get nothing.
    if (members.size() < 2 || members.size() > facts_.group_limit) return;
    // Every member shares this style, because the groups are built by style.
    const VisualStyle& style = members.front()->style;
    const bool other_font = !facts_.body_font || style.font != *facts_.body_font;
    const bool distinctive = style.bold && !facts_.crowded && other_font;

    std::vector<const HeadingCandidate*> numbered;
    float low = INFINITY, high = -INFINITY;
    std::set<std::string> distinct;
    for (const HeadingCandidate* m : members) {
      // A number counts only on a line at least 1.05 times the body size (10.5 for a 10-point
      // body), or on a bold line in a font other than the body's.
      if (m->number && (m->size >= body_ * 1.05f || (style.bold && other_font))) numbered.push_back(m);
      low = std::fmin(low, m->size);
      high = std::fmax(high, m->size);
      // Texts are lowered first. A group that repeats one text has fewer than two distinct
      // entries, so it cannot take the sidebar branch below.
      distinct.insert(unicode::to_lower(texts_[m->line]));
    }
    const std::set<size_t> hierarchy = hierarchy_lines(numbered, lines_);
    // Sizes must spread by less than 0.4 points: 8.0 and 8.3 are uniform, 8.0 and 8.5 are not.
    const bool uniform = high - low < 0.4f;

    bool placement = false;
    // A uniform group of varied texts must pass the per-line sidebar checks. Any other group takes
    // the else branch, which needs a non-uniform spread, so a uniform group with one repeated text
    // is never placed.
    if (uniform && distinct.size() >= 2) {
      placement = distinctive && std::all_of(members.begin(), members.end(),
                                             [&](const HeadingCandidate* m) { return passes_sidebar_checks(*m); });
    } else {
      placement = distinctive && !uniform;
    }
    // The placement checks run only when the earlier checks passed.
    const bool all = placement && passes_placement(members, style);
    for (const HeadingCandidate* m : members) {
      if (all || hierarchy.contains(m->line)) promote(*m, hierarchy.contains(m->line), levels);
    }
  }

 private:
  // Rejects lines that end in a hyphen or a joining word, read as a letter-number label or show a
  // wide gap, then any line that shares its baseline with another column. The index is built once
  // and reused by later groups, which is why this method is not const.
  bool passes_sidebar_checks(const HeadingCandidate& m) {
    const TextLine& line = lines_[m.line];
    std::string_view text = texts_[m.line];
    if (text.ends_with('-') || ends_in_joining_word(text) || is_letter_number_label(text) || has_wide_gap(line))
      return false;
    if (!index_) index_.emplace(lines_);
    return !shares_baseline(line, *index_);
  }

  // The whole group must sit on the first member's page, each member at least four lines after the
  // one before, every size below 0.95 of the body, and the style's column at least four buckets
  // from the body column. Labels at x 40 against a body at x 150 fall in buckets 2 and 6, exactly
  // four apart.
  bool passes_placement(std::span<const HeadingCandidate* const> members, const VisualStyle& style) const {
    const uint32_t page = lines_[members.front()->line].page;
    for (size_t k = 0; k < members.size(); ++k) {
      if (lines_[members[k]->line].page != page) return false;
      if (k > 0 && members[k]->line - members[k - 1]->line < 4) return false;
      // Written as a negation so that a NaN size fails the check.
      if (!(members[k]->size < body_ * 0.95f)) return false;
    }
    // When the body column is unknown, no group passes.
    return facts_.body_column &&
           std::abs(static_cast<int64_t>(style.x_bucket) - static_cast<int64_t>(*facts_.body_column)) >= 4;
  }

  // Logs which route promoted the line, then assigns its level from heading_level. A later call
  // for the same line overwrites the earlier level.
  void promote(const HeadingCandidate& m, bool by_hierarchy, std::unordered_map<size_t, int>& levels) const {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("heading sequence promotes line {} via {} {}", m.line,
                             by_hierarchy ? "numbering hierarchy" : "sidebar style",
                             layout::quoted_text(text_utils::line_text(lines_[m.line]))));
    levels[m.line] = heading_level(m, body_, sizes_);
  }

  std::span<const TextLine> lines_;
  std::span<const std::string> texts_;
  float body_;
  std::span<const float> sizes_;
  const DocumentFacts& facts_;
  std::optional<PageLineIndex> index_;
};

}  // namespace

// Gathers the document facts and the candidates, counts the content lines, groups candidates by
// visual style in order of first appearance and lets one decider judge every group. The returned
// map holds promoted lines only.
std::unordered_map<size_t, int> detect_heading_sequence(std::span<const TextLine> lines,
                                                        std::span<const std::string> texts, float body_size,
                                                        std::span<const float> heading_sizes, const LineSet& isolated,
                                                        const LineSet& excluded) {
  DocumentFacts facts;
  facts.body_font = find_body_font(lines);
  facts.body_column = find_body_column(lines, texts);
  const std::vector<HeadingCandidate> candidates =
      select_heading_candidates(lines, texts, body_size, isolated, excluded);
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("heading sequence: {} lines, {} candidates, {} excluded", lines.size(), candidates.size(),
                           excluded.size()));
  // Content lines are the non-empty lines outside excluded. For example, 30 body lines and three
  // labels give 33.
  uint64_t content = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].items.empty() && !excluded.contains(i)) ++content;
  }
  // Crowded means more than 20 percent candidates, compared in integers. With 33 content lines, 7
  // candidates give 700 against 660, which is crowded; 6 give 600, which is not.
  facts.crowded = static_cast<uint64_t>(candidates.size()) * 100 > content * 20;
  // The limit is a fifth of the content lines, rounded down, but never under 4: 33 lines give 6
  // and 45 give 9.
  facts.group_limit = std::max<uint64_t>(4, content / 5);

  // Groups in the order their styles first appear, so the log reads in document order.
  std::unordered_map<VisualStyle, size_t, VisualStyleHash> group_of;
  std::vector<std::vector<const HeadingCandidate*>> groups;
  for (const HeadingCandidate& c : candidates) {
    auto [it, added] = group_of.try_emplace(c.style, groups.size());
    if (added) groups.emplace_back();
    // These pointers stay valid because candidates is const and lives until every group has been
    // decided.
    groups[it->second].push_back(&c);
  }
  std::unordered_map<size_t, int> levels;
  SequenceDecider decider(lines, texts, body_size, heading_sizes, facts);
  for (const auto& members : groups) decider.decide(members, levels);
  return levels;
}

}  // namespace pagewright::markdown
