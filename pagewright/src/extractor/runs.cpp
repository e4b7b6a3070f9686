#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "extractor/layout_runs.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x309F) ||
         (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}
bool is_narrow_wide(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}
bool is_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xB2 && unicode::is_numeric(c)); }
bool is_upper(char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z') : unicode::is_uppercase(c); }
bool is_lower(char32_t c) { return c < 0x80 ? (c >= 'a' && c <= 'z') : unicode::is_lowercase(c); }
bool is_bullet_text(std::string_view t) {
  size_t pos = 0;
  if (t.empty()) return false;
  char32_t c = unicode::next_char(t, pos);
  return pos == t.size() && (c == 0x2022 || c == 0x25CB || c == 0x25CF || c == 0x25E6);
}
size_t trimmed_chars(std::string_view t) { return unicode::char_count(unicode::trim(t)); }
bool same_style(const TextItem& a, const TextItem& b) {
  return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strikethrough == b.strikethrough &&
         a.monospace == b.monospace && a.rotated == b.rotated;
}

template <typename Pred>
bool any_trimmed_char(const std::vector<const TextItem*>& items, Pred pred) {
  for (const TextItem* it : items) {
    std::string_view t = unicode::trim(it->text);
    size_t pos = 0;
    while (pos < t.size())
      if (pred(unicode::next_char(t, pos))) return true;
  }
  return false;
}

bool run_has_alphanumeric(const std::vector<const TextItem*>& items) {
  return any_trimmed_char(items, [](char32_t c) {
    if (is_narrow_wide(c)) return false;
    return (c < 0x80 && (unicode::is_ascii_digit(c) || unicode::is_letter(c))) || (c >= 0xAA && unicode::is_letter(c)) ||
           (c >= 0xB2 && unicode::is_numeric(c));
  });
}
bool run_has_cjk(const std::vector<const TextItem*>& items) { return any_trimmed_char(items, is_narrow_wide); }

// Of the size: farther off than a baseline's jitter.
constexpr float kOffBaseline = 0.2f;

// Three words and ten letters: a run of text, never a script or a fraction's part.
bool is_running_words(std::string_view text) {
  size_t words = 0, letters = 0;
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_char(text, pos);
    const bool space = unicode::is_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
    if (unicode::is_letter(c)) ++letters;
  }
  return words >= 3 && letters >= 10;
}

// The texts of the members from `from` on that stand on its baseline, a space where they stand
// apart.
std::string text_on_baseline(const std::vector<TextItem>& items, const std::vector<size_t>& members, size_t from,
                             float tolerance) {
  const TextItem& start = items[members[from]];
  std::string text = start.text;
  float end = start.x + effective_width(start);
  for (size_t k = from + 1; k < members.size() && std::fabs(items[members[k]].y - start.y) < tolerance; ++k) {
    const TextItem& next = items[members[k]];
    if (next.x - end > 0.15f * start.font_size) text += ' ';
    text += next.text;
    end = next.x + effective_width(next);
  }
  return text;
}

// Continuation: a small-capitals tail or an ordinal suffix set in a smaller size.
bool continuation(const std::string& acc, const TextItem& n, float s0, float gap) {
  if (!(s0 > 0 && n.font_size < s0 && n.font_size / s0 >= 0.55f && std::fabs(n.font_size - s0) > 0.2f * s0)) return false;
  if (!(-0.2f * s0 <= gap && gap <= 0.15f * s0)) return false;
  if (n.text.empty()) return false;
  bool upper = false;
  size_t pos = 0;
  while (pos < n.text.size()) {
    char32_t c = unicode::next_char(n.text, pos);
    if (is_upper(c)) upper = true;
    else if (unicode::is_letter(c) || is_digit(c)) return false;
  }
  if (!upper) return false;
  std::string_view a = unicode::trim_end(acc);
  if (a.empty()) return false;
  if (is_digit(unicode::last_char(a))) {
    std::string_view t = unicode::trim(n.text);
    return t == "TH" || t == "ST" || t == "ND" || t == "RD";
  }
  std::u32string chars = unicode::to_u32(a);
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    if (unicode::is_letter(*it)) return is_upper(*it);
  }
  return false;
}

}  // namespace

std::vector<TextItem> merge_text_items(std::vector<TextItem> items) {
  if (items.empty()) return items;
  std::vector<LineGroup> groups = group_and_order_lines(items);
  for (const LineGroup& g : groups)
    for (size_t i : g.rehomed) items[i].y = g.y;
  std::vector<TextItem> out;
  out.reserve(items.size());
  for (const LineGroup& g : groups) {
    const auto& m = g.members;
    size_t i = 0;
    while (i < m.size()) {
      const TextItem& s = items[m[i]];
      std::string acc = s.text;
      const float x0 = s.x, s0 = s.font_size;
      float run_end = x0 + effective_width(s);
      // A right-to-left line runs from its rightmost member leftwards: the run grows at its
      // left edge and the gap to the next member is measured from there.
      const bool rtl = g.right_to_left;
      float run_left = x0;
      bool spacing = false;
      size_t spacing_end = i;
      float word_gap = std::numeric_limits<float>::infinity();
      if (!g.keep_stream_order && !rtl && trimmed_chars(s.text) == 1 && s0 > 0) {
        std::vector<float> ratios;
        float e = run_end;
        size_t j = i + 1;
        for (; j < m.size(); ++j) {
          const TextItem& f = items[m[j]];
          float gap = f.x - e;
          if (trimmed_chars(f.text) != 1 || std::fabs(f.font_size - s0) > 0.2f * s0 || !same_style(f, s) ||
              gap < -0.5f * s0 || gap > 0.5f * s0)
            break;
          ratios.push_back(gap / s0);
          e = f.x + effective_width(f);
        }
        spacing_end = j - 1;
        if (ratios.size() >= 2) {
          std::vector<float> sorted = ratios;
          std::stable_sort(sorted.begin(), sorted.end(), total_less);
          float median = sorted[sorted.size() / 2];
          std::vector<const TextItem*> run;
          for (size_t k = i; k <= spacing_end; ++k) run.push_back(&items[m[k]]);
          bool lower_letter = any_trimmed_char(run, [](char32_t c) {
            return unicode::is_letter(c) && !is_upper(c) && !is_wide(c);
          });
          if (!lower_letter) {
            if (sorted.size() >= 4) spacing = median > 0.075f;
            else spacing = sorted.back() <= 1.4f * std::max(sorted.front(), 0.01f) && !(median < 0.09f);
          }
          if (spacing) {
            float t = std::numeric_limits<float>::infinity();
            if (!(!run_has_alphanumeric(run) && run_has_cjk(run))) {
              float best = 1.0f;
              size_t best_k = SIZE_MAX;
              for (size_t k = 1; k < sorted.size(); ++k) {
                float p = std::max(sorted[k - 1], 0.01f), c = std::max(sorted[k], 0.01f);
                if (c / p > best) {
                  best = c / p;
                  best_k = k;
                }
              }
              if (best_k != SIZE_MAX && best >= 1.4f) {
                float p = std::max(sorted[best_k - 1], 0.01f), c = std::max(sorted[best_k], 0.01f);
                t = (p + c) / 2;
              }
            }
            word_gap = s0 * t;
          }
        }
      }
      float last_y = s.y;
      size_t j = i + 1;
      for (; j < m.size(); ++j) {
        const TextItem& n = items[m[j]];
        float gap = rtl ? run_left - (n.x + effective_width(n)) : n.x - run_end;
        bool cont = continuation(acc, n, s0, gap);
        if ((!cont && std::fabs(n.font_size - s0) > 0.2f * s0) || !same_style(n, s)) break;
        // Words a few points off the baseline of a run of words that ends right before them are
        // the line of another column starting there (text beside a caption set close to it); a
        // script or a fraction's part is a few characters.
        if (!cont && std::fabs(n.y - last_y) >= kOffBaseline * s0 && is_running_words(acc) &&
            is_running_words(text_on_baseline(items, m, j, kOffBaseline * s0)))
          break;
        if (g.keep_stream_order) {
          float limit = is_bullet_text(unicode::trim(acc)) ? 1.2f * s0 : 0.5f * s0;
          if (gap > limit) break;
        } else if (gap > 0.5f * s0 || gap < -0.5f * s0) {
          break;
        }
        char32_t first = unicode::first_char(unicode::trim_start(n.text));
        char32_t last = unicode::last_char(unicode::trim_end(acc));
        float q = 0.08f;
        if (first == ')' || first == ',' || first == '.' || first == ';' || first == ']' || first == '}') q = 0.25f;
        else if (is_lower(last) && is_lower(first) && last && first) q = 0.13f;
        bool wide = (spacing && j <= spacing_end) ? gap > word_gap : gap > s0 * q;
        bool bullet_space = g.keep_stream_order && is_bullet_text(unicode::trim(acc)) && !unicode::trim(n.text).empty();
        // A run that already starts with a space (a space glyph shown on its own) needs no other.
        bool spaced = unicode::is_white_space(unicode::first_char(n.text)) ||
                      unicode::is_white_space(unicode::last_char(acc));
        if (!cont && !spaced && (wide || bullet_space)) acc.push_back(' ');
        acc += n.text;
        last_y = n.y;
        float n_end = n.x + effective_width(n);
        if (rtl) run_left = n.x;
        else run_end = g.keep_stream_order ? std::max(run_end, n_end) : n_end;
      }
      TextItem merged = s;
      merged.text = std::move(acc);
      merged.x = run_left;
      merged.width = run_end - run_left;
      out.push_back(std::move(merged));
      i = j;
    }
  }
  return out;
}

std::string map_script_digits(std::string_view text, bool raised) {
  static constexpr char32_t kSup[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (c >= '0' && c <= '9') c = raised ? kSup[c - '0'] : 0x2080 + (c - '0');
    unicode::append_utf8(out, c);
  }
  return out;
}

namespace {

bool ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ′ ″ ‴ ⁗: a math font sets a prime as a small raised glyph of its own ("S′", "f″"). It is
// the prime itself, never a superscript digit, and goes with the symbol it follows.
bool primes_only(std::string_view s) {
  if (s.empty() || s.size() > 12) return false;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = unicode::next_char(s, pos);
    if (!(c >= 0x2032 && c <= 0x2034) && c != 0x2057) return false;
  }
  return true;
}

// "10" as a number of its own after a multiplication sign ("× 10", "·10", the sign perhaps in an
// item of its own, `before`): a small raised number right after it is its exponent, as in
// 2.5 × 10⁹ or 3 × 10⁻³. After other numbers it may as well be a footnote mark on a figure,
// and a bare "10" is mostly a tick label of a logarithmic axis, which reads as "10" and "9".
bool power_of_ten_base(std::string_view text, std::string_view before) {
  if (!text.ends_with("10")) return false;
  std::string_view head = unicode::trim_end(text.substr(0, text.size() - 2));
  if (head.empty()) head = unicode::trim_end(before);
  const char32_t sign = unicode::last_char(head);
  return sign == 0x00D7 || sign == 0x00B7 || sign == 0x22C5;
}

// An exponent's text: at most four digits, after a minus sign or hyphen when it has one.
std::optional<std::string> exponent_text(std::string_view text) {
  std::string out;
  for (std::string_view minus : {"-", "\u2212"}) {
    if (text.starts_with(minus)) {
      text.remove_prefix(minus.size());
      out = "\u207B";
      break;
    }
  }
  if (text.size() > 4 || !ascii_digits(text)) return std::nullopt;
  return out + map_script_digits(text, true);
}

}  // namespace

std::vector<TextItem> attach_script_digits(std::vector<TextItem> items) {
  if (items.size() <= 1) return items;
  struct Line {
    uint32_t page;
    float y;
    std::vector<size_t> members;
    std::vector<TextItem> items;
  };
  std::vector<Line> lines;
  std::unordered_map<uint64_t, std::vector<size_t>> buckets;
  auto key = [](uint32_t page, int64_t b) { return (static_cast<uint64_t>(page) << 32) ^ static_cast<uint64_t>(b); };
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& it = items[i];
    const int64_t b = grid_cell(it.y, 5.0);
    LineChoice choice;
    for (int64_t d = -1; d <= 1; ++d) {
      auto found = buckets.find(key(it.page, b + d));
      if (found == buckets.end()) continue;
      for (size_t l : found->second)
        if (std::fabs(it.y - lines[l].y) < 5) choice.consider(l, baseline_fit(items, lines[l].members, it));
    }
    size_t best = choice.best();
    if (best == SIZE_MAX) {
      best = lines.size();
      lines.push_back(Line{it.page, it.y, {}, {}});
      buckets[key(it.page, b)].push_back(best);
    }
    lines[best].members.push_back(i);
  }
  // The members are put in x order before their items move: sorting the items would move each
  // of them several times.
  for (auto& line : lines) {
    std::stable_sort(line.members.begin(), line.members.end(),
                     [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
    line.items.reserve(line.members.size());
    for (size_t i : line.members) line.items.push_back(std::move(items[i]));
  }
  std::vector<TextItem> out;
  out.reserve(items.size());
  for (auto& line : lines) {
    float big = 0;
    for (const auto& it : line.items) big = std::max(big, it.font_size);
    if (big < 1) {
      for (auto& it : line.items) out.push_back(std::move(it));
      continue;
    }
    const float t = 0.75f * big;
    size_t line_start = out.size();
    for (size_t k = 0; k < line.items.size(); ++k) {
      TextItem& d = line.items[k];
      bool attach = false;
      if (out.size() > line_start) {
        TextItem& p = out.back();
        bool small = d.font_size > 0 && d.font_size < t;
        bool digits = d.text.size() <= 4 &&
                      std::all_of(d.text.begin(), d.text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const char32_t last = unicode::last_char(p.text);
        bool word = unicode::is_letter(last);
        bool flags = p.strikethrough == d.strikethrough && (p.underline == d.underline || (p.underline && !d.underline));
        float gap = d.x - (p.x + p.width);
        bool near = p.font_size >= t && flags && -0.3f * p.font_size < gap && gap < 0.2f * p.font_size;
        bool raised = d.y > p.y + 0.1f * p.font_size;
        bool prime = small && near && primes_only(d.text) &&
                     (word || unicode::is_ascii_digit(last) || last == ')' || last == ']' || last == '}');
        attach = (small && digits && word && near) || prime;
        if (attach) {
          p.text += prime ? d.text : map_script_digits(d.text, raised);
          p.width = d.x + d.width - p.x;
        } else if (small && near && raised &&
                   power_of_ten_base(p.text, out.size() - line_start >= 2 ? std::string_view(out[out.size() - 2].text)
                                                                          : std::string_view())) {
          // A math font sets the minus of 10⁻³ apart from its digits.
          std::string text = d.text;
          float end = d.x + d.width;
          bool with_next = false;
          if (k + 1 < line.items.size() && (text == "-" || text == "\u2212")) {
            const TextItem& n = line.items[k + 1];
            float step = n.x - end;
            if (n.font_size > 0 && n.font_size < t && std::fabs(n.y - d.y) < 0.1f * p.font_size &&
                -0.3f * p.font_size < step && step < 0.2f * p.font_size) {
              text += n.text;
              end = n.x + n.width;
              with_next = true;
            }
          }
          if (auto power = exponent_text(text)) {
            attach = true;
            p.text += *power;
            p.width = end - p.x;
            if (with_next) ++k;
          }
        }
      }
      if (!attach) out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace pagewright::extractor
