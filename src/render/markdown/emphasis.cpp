#include "render/markdown/emphasis.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "render/markdown/escape.h"
#include "shared/core/utf8.h"

namespace ondrel::render::markdown {

namespace {

using Flags = std::uint8_t;
constexpr Flags strike_flag = 1;
constexpr Flags bold_flag = 2;
constexpr Flags italic_flag = 4;
constexpr Flags star_flags = bold_flag | italic_flag;
// Outermost first among styles that last equally long, so a lone span reads "~~***x***~~".
constexpr std::array<Flags, 3> flag_order = {strike_flag, bold_flag, italic_flag};

std::string_view marker(Flags flag) { return flag == strike_flag ? "~~" : flag == bold_flag ? "**" : "*"; }

Flags flags_of(const model::Style& style) {
  return static_cast<Flags>((style.strike ? strike_flag : 0) | (style.bold ? bold_flag : 0) |
                            (style.italic ? italic_flag : 0));
}

// Flanking as both readings of symbols allow it.
bool can_open(EdgeClass before, EdgeClass after) {
  return after != EdgeClass::space &&
         (after == EdgeClass::other || before == EdgeClass::space || before == EdgeClass::punctuation);
}
bool can_close(EdgeClass before, EdgeClass after) {
  return before != EdgeClass::space &&
         (before == EdgeClass::other || after == EdgeClass::space || after == EdgeClass::punctuation);
}

// The texts' characters between the outer white space, each with the styles it still carries.
struct StyledChars {
  std::string bytes;
  std::vector<std::uint32_t> starts;  // byte offset of each character
  std::vector<EdgeClass> classes;
  std::vector<Flags> flags;

  std::size_t size() const { return classes.size(); }
  std::size_t byte_at(std::size_t i) const { return i < starts.size() ? starts[i] : bytes.size(); }
  void add(std::string_view text, Flags style) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t start = pos;
      char32_t cp = utf8::next(text, pos);
      starts.push_back(static_cast<std::uint32_t>(bytes.size() + start));
      classes.push_back(edge_class(cp));
      flags.push_back(style);
    }
    bytes.append(text);
  }
};

// Shrinks every span of every style until its delimiters can open and close where they stand,
// looking at the characters on either side. What is shrunk off is written without the style.
void fit_span_edges(StyledChars& chars, EdgeClass before, EdgeClass after) {
  const std::size_t n = chars.size();
  for (Flags flag : flag_order) {
    std::size_t i = 0;
    while (i < n) {
      if (!(chars.flags[i] & flag)) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < n && (chars.flags[end] & flag)) ++end;
      const std::size_t next = end;
      std::size_t start = i;
      while (start < end && !can_open(start > 0 ? chars.classes[start - 1] : before, chars.classes[start])) {
        chars.flags[start++] &= static_cast<Flags>(~flag);
      }
      while (end > start && !can_close(chars.classes[end - 1], end < n ? chars.classes[end] : after)) {
        chars.flags[--end] &= static_cast<Flags>(~flag);
      }
      i = next;
    }
  }
}

struct Segment {
  std::size_t first = 0;  // characters [first, last)
  std::size_t last = 0;
  Flags flags = 0;
};

std::vector<Segment> segments_of(const StyledChars& chars) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (segments.empty() || segments.back().flags != chars.flags[i]) segments.push_back({i, i, chars.flags[i]});
    segments.back().last = i + 1;
  }
  return segments;
}

// The delimiters written at one segment boundary: closers, innermost first, then openers,
// outermost first.
struct Cluster {
  std::array<Flags, 3> closers{};
  std::array<Flags, 3> openers{};
  std::uint8_t closer_count = 0;
  std::uint8_t opener_count = 0;
};

struct Plan {
  std::vector<Cluster> clusters;  // one per boundary: before segment k, and after the last
  std::vector<EdgeClass> left;    // the character class on each side of each boundary
  std::vector<EdgeClass> right;
};

// `close_stars`: where a star run between two letters (or two punctuation marks) would open a
// style while another star span is open, a reader may take the run as that span's closer;
// closing the open star spans there as well makes the run close first and open afterwards.
// Which of the two ways a reader pairs as meant depends on the run lengths, so both are tried.
Plan plan_delimiters(const StyledChars& chars, const std::vector<Segment>& segments, EdgeClass before,
                     EdgeClass after, bool close_stars) {
  const std::size_t n = segments.size();
  // Bytes each style still runs for from each segment on: the longest-running opens outermost,
  // so a style shared by neighbours is not closed and reopened between them.
  std::array<std::vector<std::size_t>, 3> reach;
  for (std::size_t f = 0; f < 3; ++f) {
    reach[f].assign(n + 1, 0);
    for (std::size_t k = n; k-- > 0;) {
      if (segments[k].flags & flag_order[f]) {
        reach[f][k] = reach[f][k + 1] + chars.byte_at(segments[k].last) - chars.byte_at(segments[k].first);
      }
    }
  }
  Plan plan;
  plan.clusters.resize(n + 1);
  plan.left.resize(n + 1);
  plan.right.resize(n + 1);
  std::array<Flags, 3> stack{};
  std::size_t depth = 0;
  for (std::size_t k = 0; k <= n; ++k) {
    const Flags wanted = k < n ? segments[k].flags : 0;
    const EdgeClass left = k > 0 ? chars.classes[segments[k - 1].last - 1] : before;
    const EdgeClass right = k < n ? chars.classes[segments[k].first] : after;
    plan.left[k] = left;
    plan.right[k] = right;
    std::size_t keep = depth;
    for (std::size_t i = 0; i < depth; ++i) {
      if (!(wanted & stack[i])) {
        keep = i;
        break;
      }
    }
    auto open_in = [&](std::size_t count) {
      Flags open = 0;
      for (std::size_t i = 0; i < count; ++i) open |= stack[i];
      return open;
    };
    if (close_stars && (wanted & ~open_in(keep) & star_flags) && can_open(left, right) && can_close(left, right)) {
      for (std::size_t i = 0; i < keep; ++i) {
        if (stack[i] & star_flags) {
          keep = i;
          break;
        }
      }
    }
    Cluster& cluster = plan.clusters[k];
    while (depth > keep) cluster.closers[cluster.closer_count++] = stack[--depth];
    const Flags to_open = wanted & static_cast<Flags>(~open_in(depth));
    std::array<std::size_t, 3> order{0, 1, 2};
    // Three entries: an insertion sort keeps ties in flag order.
    for (std::size_t a = 1; a < 3; ++a) {
      for (std::size_t b = a; b > 0 && reach[order[b]][k] > reach[order[b - 1]][k]; --b) std::swap(order[b], order[b - 1]);
    }
    for (std::size_t f : order) {
      if (!(to_open & flag_order[f])) continue;
      cluster.openers[cluster.opener_count++] = flag_order[f];
      stack[depth++] = flag_order[f];
    }
  }
  return plan;
}

// One delimiter run as a reader sees it.
struct DelimiterRun {
  char c = '*';
  int length = 0;
  int left = 0;
  bool opens = false;   // left-flanking
  bool closes = false;  // right-flanking
  std::size_t boundary = 0;
  // What the plan has it do: the first style it closes and the first it opens, if any.
  Flags closing = 0;
  Flags opening = 0;
  EdgeClass before = EdgeClass::space;
  EdgeClass after = EdgeClass::space;
};

// The runs of one cluster. Runs of different characters border each other as punctuation.
void append_cluster_runs(const Plan& plan, std::size_t k, EdgeClass symbol_reading, std::vector<DelimiterRun>& runs) {
  auto reading = [&](EdgeClass c) { return c == EdgeClass::symbol ? symbol_reading : c; };
  const Cluster& cluster = plan.clusters[k];
  std::array<std::pair<Flags, bool>, 6> markers;  // style, closes
  std::size_t count = 0;
  for (std::size_t i = 0; i < cluster.closer_count; ++i) markers[count++] = {cluster.closers[i], true};
  for (std::size_t i = 0; i < cluster.opener_count; ++i) markers[count++] = {cluster.openers[i], false};
  for (std::size_t i = 0; i < count;) {
    const char c = marker(markers[i].first)[0];
    DelimiterRun run;
    run.c = c;
    run.boundary = k;
    std::size_t end = i;
    for (; end < count && marker(markers[end].first)[0] == c; ++end) {
      run.length += static_cast<int>(marker(markers[end].first).size());
      Flags& role = markers[end].second ? run.closing : run.opening;
      if (!role) role = markers[end].first;
    }
    run.left = run.length;
    run.before = i == 0 ? reading(plan.left[k]) : EdgeClass::punctuation;
    run.after = end == count ? reading(plan.right[k]) : EdgeClass::punctuation;
    run.opens = can_open(run.before, run.after);
    run.closes = can_close(run.before, run.after);
    runs.push_back(run);
    i = end;
  }
}

// A reader keeps no more open delimiters than the three styles; more means a pairing we did
// not plan.
constexpr std::size_t max_open_runs = 16;
// Characters taken out of a style one by one where a reopened style cannot open again; past
// this the simpler ways below take over, so a long chain costs a bounded number of passes.
constexpr std::size_t max_peels = 8;

// Runs the CommonMark pairing of delimiter runs over the plan and checks that every
// delimiter is used and every segment ends up with exactly its styles. `symbol_reading`
// says what a symbol next to a delimiter counts as.
bool reader_pairs_as_planned(const Plan& plan, const std::vector<Segment>& segments, EdgeClass symbol_reading) {
  std::vector<DelimiterRun> runs;
  for (std::size_t k = 0; k < plan.clusters.size(); ++k) append_cluster_runs(plan, k, symbol_reading, runs);
  // Coverage per style, as differences between neighbouring segments.
  std::array<std::vector<int>, 3> cover;
  for (auto& c : cover) c.assign(segments.size() + 1, 0);
  std::vector<std::size_t> open;  // indexes of runs that may still open
  for (std::size_t i = 0; i < runs.size(); ++i) {
    DelimiterRun& closer = runs[i];
    while (closer.closes && closer.left > 0) {
      std::size_t found = open.size();
      for (std::size_t j = open.size(); j-- > 0;) {
        const DelimiterRun& opener = runs[open[j]];
        if (opener.c != closer.c) continue;
        if (closer.c == '~') {
          if (opener.length != closer.length) continue;
        } else if ((opener.closes || closer.opens) && (opener.length + closer.length) % 3 == 0 &&
                   !(opener.length % 3 == 0 && closer.length % 3 == 0)) {
          continue;
        }
        found = j;
        break;
      }
      if (found == open.size()) break;
      // Runs between the pair are left as text.
      if (found + 1 < open.size()) return false;
      DelimiterRun& opener = runs[open[found]];
      const int use = closer.c == '~' ? closer.left : (opener.left >= 2 && closer.left >= 2 ? 2 : 1);
      const std::size_t style = closer.c == '~' ? 0 : use == 2 ? 1 : 2;
      ++cover[style][opener.boundary];
      --cover[style][closer.boundary];
      opener.left -= use;
      closer.left -= use;
      if (opener.left == 0) open.pop_back();
    }
    if (closer.left > 0) {
      if (!closer.opens) return false;
      open.push_back(i);
      if (open.size() > max_open_runs) return false;
    }
  }
  if (!open.empty()) return false;
  std::array<int, 3> depth{};
  for (std::size_t k = 0; k < segments.size(); ++k) {
    Flags seen = 0;
    for (std::size_t f = 0; f < 3; ++f) {
      depth[f] += cover[f][k];
      if (depth[f] > 0) seen |= flag_order[f];
    }
    if (seen != segments[k].flags) return false;
  }
  return true;
}

bool pairs_as_planned(const Plan& plan, const std::vector<Segment>& segments) {
  return reader_pairs_as_planned(plan, segments, EdgeClass::punctuation) &&
         reader_pairs_as_planned(plan, segments, EdgeClass::other);
}

// Takes a style off the character next to the first delimiter run that cannot open or close
// where the plan puts it (other delimiters around it count as punctuation). False when every
// run can.
bool peel_first_misplaced(const Plan& plan, const std::vector<Segment>& segments, StyledChars& chars) {
  std::vector<DelimiterRun> runs;
  for (std::size_t k = 0; k < plan.clusters.size(); ++k) {
    runs.clear();
    append_cluster_runs(plan, k, EdgeClass::symbol, runs);
    for (const auto& run : runs) {
      if (run.closing && !can_close(run.before, run.after)) {
        chars.flags[segments[k - 1].last - 1] &= static_cast<Flags>(~run.closing);
        return true;
      }
      if (run.opening && !can_open(run.before, run.after)) {
        chars.flags[segments[k].first] &= static_cast<Flags>(~run.opening);
        return true;
      }
    }
  }
  return false;
}

// Every character other than a letter or digit takes the styles of the nearest letter or digit
// before it (after it, at the start).
void take_styles_of_letters(StyledChars& chars) {
  std::optional<Flags> last;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars.classes[i] != EdgeClass::other) {
      if (last) chars.flags[i] = *last;
      continue;
    }
    if (!last) std::fill(chars.flags.begin(), chars.flags.begin() + static_cast<std::ptrdiff_t>(i), chars.flags[i]);
    last = chars.flags[i];
  }
}

void clear_flags(StyledChars& chars, Flags flags) {
  for (auto& f : chars.flags) f &= static_cast<Flags>(~flags);
}

// A chain's segments and the delimiters planned around them.
struct Settled {
  std::vector<Segment> segments;
  Plan plan;
};

// Fits the spans to their edges, plans the delimiters and checks them against the reader,
// taking characters out of a style where a reopened style cannot open. True when the reader
// pairs the delimiters as planned.
bool settle(StyledChars& chars, EdgeClass before, EdgeClass after, Settled& settled) {
  fit_span_edges(chars, before, after);
  for (bool close_stars : {false, true}) {
    for (std::size_t peeled = 0;; ++peeled) {
      settled.segments = segments_of(chars);
      settled.plan = plan_delimiters(chars, settled.segments, before, after, close_stars);
      if (pairs_as_planned(settled.plan, settled.segments)) return true;
      if (peeled == max_peels || !peel_first_misplaced(settled.plan, settled.segments, chars)) break;
    }
  }
  return false;
}

StyledChars slice(const StyledChars& chars, std::size_t first, std::size_t last) {
  StyledChars part;
  const std::size_t from = chars.byte_at(first);
  part.bytes = chars.bytes.substr(from, chars.byte_at(last) - from);
  for (std::size_t i = first; i < last; ++i) {
    part.starts.push_back(static_cast<std::uint32_t>(chars.starts[i] - from));
    part.classes.push_back(chars.classes[i]);
    part.flags.push_back(chars.flags[i]);
  }
  return part;
}

// The current line of the output is one to nine digits and nothing else.
bool line_is_digits(std::string_view out) {
  std::size_t digits = 0;
  while (digits < out.size() && digits <= 9 && out[out.size() - 1 - digits] >= '0' &&
         out[out.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 9) return false;
  return digits == out.size() || out[out.size() - 1 - digits] == '\n';
}

void write_settled(const StyledChars& chars, const Settled& settled, RenderMode mode, bool in_link,
                   std::string& out) {
  EscapeOptions options;
  options.inside_emphasis = true;
  options.in_link_text = in_link;
  const auto& segments = settled.segments;
  for (std::size_t k = 0; k <= segments.size(); ++k) {
    const Cluster& cluster = settled.plan.clusters[k];
    for (std::size_t i = 0; i < cluster.closer_count; ++i) out += marker(cluster.closers[i]);
    for (std::size_t i = 0; i < cluster.opener_count; ++i) out += marker(cluster.openers[i]);
    if (k == segments.size()) break;
    const std::size_t from = chars.byte_at(segments[k].first);
    const std::string_view text = std::string_view(chars.bytes).substr(from, chars.byte_at(segments[k].last) - from);
    // Punctuation left without its style right after a line's leading digits would make
    // them an ordered-list marker ("7" and ".").
    if (mode == RenderMode::block && (text.front() == '.' || text.front() == ')') && line_is_digits(out)) {
      out += '\\';
    }
    escape_markdown_into(text, mode, options, out);
  }
}

// One word of a chain that could not be written whole: styles change at fewer places
// (punctuation and spaces take the styles of the letters before them), then strike goes (it
// mixes badly with star emphasis inside a word), then italic, then bold.
void write_word(StyledChars word, EdgeClass before, EdgeClass after, RenderMode mode, bool in_link,
                std::string& out) {
  Settled settled;
  const StyledChars original = word;
  if (!settle(word, before, after, settled)) {
    word = original;
    take_styles_of_letters(word);
    // First with every style, then one style fewer each time; the last try is written as it comes out.
    for (Flags dropped : {Flags{0}, strike_flag, italic_flag, bold_flag}) {
      clear_flags(word, dropped);
      if (settle(word, before, after, settled)) break;
    }
  }
  write_settled(word, settled, mode, in_link, out);
}

}  // namespace

EdgeClass edge_class(char32_t cp) {
  if (utf8::is_white_space(cp)) return EdgeClass::space;
  if (cp < 0x80) return is_ascii_punctuation(cp) ? EdgeClass::punctuation : EdgeClass::other;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION: return EdgeClass::punctuation;
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL: return EdgeClass::symbol;
    default: return EdgeClass::other;
  }
}

EdgeClass edge_class_at_start(std::string_view text) {
  if (text.empty()) return EdgeClass::space;
  if (static_cast<unsigned char>(text.front()) < 0x80) return edge_class(static_cast<unsigned char>(text.front()));
  std::size_t pos = 0;
  return edge_class(utf8::next(text, pos));
}

EdgeClass edge_class_at_end(std::string_view text) {
  if (text.empty()) return EdgeClass::space;
  if (static_cast<unsigned char>(text.back()) < 0x80) return edge_class(static_cast<unsigned char>(text.back()));
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return edge_class(utf8::next(text, pos));
}

void write_emphasis(std::span<const EmphasisText> texts, EdgeClass before, EdgeClass after, RenderMode mode,
                    bool in_link, std::string& out) {
  if (texts.empty()) return;
  // White space at the outer edges stays outside every delimiter.
  const std::string_view first = texts.front().text;
  const std::string_view last = texts.back().text;
  const std::string_view first_core = utf8::trim_white_space(first);
  const std::string_view last_core = texts.size() == 1 ? first_core : utf8::trim_white_space(last);
  const std::size_t lead =
      first_core.empty() ? first.size() : static_cast<std::size_t>(first_core.data() - first.data());
  const std::size_t trail =
      last_core.empty() ? 0 : static_cast<std::size_t>(last.data() + last.size() - (last_core.data() + last_core.size()));
  out.append(first.substr(0, lead));
  before = lead > 0 ? EdgeClass::space : before;
  after = trail > 0 ? EdgeClass::space : after;

  // Most emphasis is one text whose delimiters fit where they stand; it needs no planning.
  if (texts.size() == 1 && !first_core.empty()) {
    const Flags flags = flags_of(texts[0].style);
    const bool mixed = (flags & strike_flag) && (flags & star_flags);
    // Strike beside star delimiters: the outer run borders punctuation on its inner side.
    const bool outer_fits = !mixed || ((before == EdgeClass::space || before == EdgeClass::punctuation) &&
                                       (after == EdgeClass::space || after == EdgeClass::punctuation));
    if (outer_fits && can_open(before, edge_class_at_start(first_core)) &&
        can_close(edge_class_at_end(first_core), after)) {
      std::string open;
      for (Flags flag : flag_order) {
        if (flags & flag) open += marker(flag);
      }
      EscapeOptions options;
      options.inside_emphasis = true;
      options.in_link_text = in_link;
      out += open;
      escape_markdown_into(first_core, mode, options, out);
      out.append(open.rbegin(), open.rend());
      out.append(last.substr(last.size() - trail));
      return;
    }
  }

  StyledChars chars;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string_view text = texts[i].text;
    if (i == 0) text.remove_prefix(std::min(lead, text.size()));
    if (i + 1 == texts.size()) text.remove_suffix(std::min(trail, text.size()));
    chars.add(text, flags_of(texts[i].style));
  }
  StyledChars whole = chars;
  Settled settled;
  if (settle(whole, before, after, settled)) {
    write_settled(whole, settled, mode, in_link, out);
  } else {
    // Word by word, so that what cannot be written as meant stays within one word. White space
    // between the words is written without style.
    const std::size_t n = chars.size();
    std::size_t i = 0;
    while (i < n) {
      std::size_t end = i;
      const bool space = chars.classes[i] == EdgeClass::space;
      while (end < n && (chars.classes[end] == EdgeClass::space) == space) ++end;
      if (space) {
        out.append(std::string_view(chars.bytes).substr(chars.byte_at(i), chars.byte_at(end) - chars.byte_at(i)));
      } else {
        write_word(slice(chars, i, end), i > 0 ? EdgeClass::space : before, end < n ? EdgeClass::space : after, mode,
                   in_link, out);
      }
      i = end;
    }
  }
  out.append(last.substr(last.size() - trail));
}

}  // namespace ondrel::render::markdown
