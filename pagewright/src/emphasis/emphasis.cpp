#include "emphasis/emphasis.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>

#include "unicode/chars.h"

namespace pagewright::emphasis {

namespace {

bool is_ascii_punctuation(char32_t cp) {
  return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
         (cp >= 0x7B && cp <= 0x7E);
}

using Flags = std::uint8_t;
constexpr Flags strike_flag = 1;
constexpr Flags bold_flag = 2;
constexpr Flags italic_flag = 4;
constexpr Flags star_flags = bold_flag | italic_flag;
// Outermost first among styles that last equally long, so a lone span reads "~~***x***~~".
constexpr std::array<Flags, 3> flag_order = {strike_flag, bold_flag, italic_flag};

std::string_view marker(Flags flag) { return flag == strike_flag ? "~~" : flag == bold_flag ? "**" : "*"; }

Flags flags_of(const Styles& style) {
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
      char32_t cp = unicode::next_char(text, pos);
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

void add_delimiters(std::string_view delimiters, std::vector<Piece>& pieces) {
  pieces.push_back({Piece::Kind::delimiters, delimiters, 0, 0});
}

// The settled chain as pieces; `offset` is where its characters start in the layout's text.
void add_settled(const StyledChars& chars, const Settled& settled, std::size_t offset, std::vector<Piece>& pieces) {
  const auto& segments = settled.segments;
  for (std::size_t k = 0; k <= segments.size(); ++k) {
    const Cluster& cluster = settled.plan.clusters[k];
    for (std::size_t i = 0; i < cluster.closer_count; ++i) add_delimiters(marker(cluster.closers[i]), pieces);
    for (std::size_t i = 0; i < cluster.opener_count; ++i) add_delimiters(marker(cluster.openers[i]), pieces);
    if (k == segments.size()) break;
    pieces.push_back({Piece::Kind::text, {}, offset + chars.byte_at(segments[k].first),
                      offset + chars.byte_at(segments[k].last)});
  }
}

// One word of a chain that could not be written whole: styles change at fewer places
// (punctuation and spaces take the styles of the letters before them), then strike goes (it
// mixes badly with star emphasis inside a word), then italic, then bold.
void add_word(StyledChars word, EdgeClass before, EdgeClass after, std::size_t offset, std::vector<Piece>& pieces) {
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
  add_settled(word, settled, offset, pieces);
}


bool is_digit(char32_t cp) {
  return cp < 0x80 ? unicode::is_ascii_digit(cp) : u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}
bool is_number_separator(char32_t cp) { return cp == '.' || cp == ','; }
bool is_sign(char32_t cp) { return cp == '-' || cp == '+' || cp == U'\u2212'; }

// A number is written in one style: the styles all its characters share. Digits, a decimal
// point or thousands separator between digits, and a sign before them (not after a letter or
// digit) make up a number. A number that goes on outside the texts is written without style.
void keep_numbers_whole(StyledChars& chars, const Surroundings& around) {
  const std::size_t n = chars.size();
  std::vector<char32_t> cps(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pos = chars.byte_at(i);
    cps[i] = unicode::next_char(chars.bytes, pos);
  }
  auto digit_at = [&](std::size_t i) { return i < n && is_digit(cps[i]); };
  std::size_t i = 0;
  while (i < n) {
    const bool goes_on_before = i == 0 && around.number_before && (digit_at(0) || (is_number_separator(cps[0]) && digit_at(1)));
    if (!digit_at(i) && !goes_on_before) {
      ++i;
      continue;
    }
    std::size_t first = i;
    if (first > 0 && is_sign(cps[first - 1]) && (first == 1 || chars.classes[first - 2] != EdgeClass::other)) --first;
    std::size_t last = i;
    if (!digit_at(last)) ++last;  // the separator a number before the texts left open
    while (last < n && (digit_at(last) || (is_number_separator(cps[last]) && digit_at(last + 1)))) ++last;
    const bool goes_on_after =
        around.number_after && (last == n || (last + 1 == n && is_number_separator(cps[last])));
    if (goes_on_after) last = n;
    Flags shared = goes_on_before || goes_on_after ? Flags{0} : Flags{0xFF};
    for (std::size_t k = first; k < last; ++k) shared &= chars.flags[k];
    for (std::size_t k = first; k < last; ++k) chars.flags[k] = shared;
    i = last;
  }
}

}  // namespace

EdgeClass edge_class(char32_t cp) {
  if (unicode::is_white_space(cp)) return EdgeClass::space;
  if (cp < 0x80) return is_ascii_punctuation(cp) ? EdgeClass::punctuation : EdgeClass::other;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION: return EdgeClass::punctuation;
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return EdgeClass::other;
    // Symbols, combining marks and format characters: readers that count everything but
    // letters and numbers as punctuation differ here from those that follow the character
    // classes.
    default: return EdgeClass::symbol;
  }
}

EdgeClass edge_class_at_start(std::string_view text) {
  if (text.empty()) return EdgeClass::space;
  return edge_class(unicode::first_char(text));
}

EdgeClass edge_class_at_end(std::string_view text) {
  if (text.empty()) return EdgeClass::space;
  return edge_class(unicode::last_char(text));
}

bool number_open_at_end(std::string_view text) {
  char32_t last = unicode::last_char(text);
  if (is_number_separator(last)) {
    text.remove_suffix(1);
    last = unicode::last_char(text);
  }
  return is_digit(last);
}

bool number_open_at_start(std::string_view text) {
  std::size_t pos = 0;
  char32_t first = text.empty() ? 0 : unicode::next_char(text, pos);
  if (is_number_separator(first) && pos < text.size()) first = unicode::next_char(text, pos);
  return is_digit(first);
}

Layout lay_out(std::span<const StyledText> texts, const Surroundings& around) {
  Layout layout;
  if (texts.empty()) return layout;
  for (const auto& t : texts) layout.chars.append(t.text);
  auto& pieces = layout.pieces;
  // White space at the outer edges stays outside every delimiter.
  const std::string_view all = layout.chars;
  const std::string_view core = unicode::trim(all);
  const std::size_t lead = core.empty() ? all.size() : static_cast<std::size_t>(core.data() - all.data());
  const std::size_t trail = core.empty() ? 0 : all.size() - lead - core.size();
  if (lead > 0) pieces.push_back({Piece::Kind::space, {}, 0, lead});
  if (core.empty()) return layout;
  const EdgeClass before = lead > 0 ? EdgeClass::space : around.before;
  const EdgeClass after = trail > 0 ? EdgeClass::space : around.after;
  auto add_trail = [&] {
    if (trail > 0) pieces.push_back({Piece::Kind::space, {}, all.size() - trail, all.size()});
  };

  // Texts without a style need no delimiters.
  if (std::none_of(texts.begin(), texts.end(), [](const StyledText& t) { return flags_of(t.styles) != 0; })) {
    pieces.push_back({Piece::Kind::text, {}, lead, lead + core.size()});
    add_trail();
    return layout;
  }
  // Most emphasis is one text whose delimiters fit where they stand; it needs no planning.
  const bool number_edge = (lead == 0 && around.number_before && number_open_at_start(core)) ||
                           (trail == 0 && around.number_after && number_open_at_end(core));
  if (texts.size() == 1 && !number_edge) {
    const Flags flags = flags_of(texts[0].styles);
    const bool mixed = (flags & strike_flag) && (flags & star_flags);
    // Strike beside star delimiters: the outer run borders punctuation on its inner side.
    const bool outer_fits = !mixed || ((before == EdgeClass::space || before == EdgeClass::punctuation) &&
                                       (after == EdgeClass::space || after == EdgeClass::punctuation));
    if (outer_fits && can_open(before, edge_class_at_start(core)) && can_close(edge_class_at_end(core), after)) {
      for (Flags flag : flag_order) {
        if (flags & flag) add_delimiters(marker(flag), pieces);
      }
      pieces.push_back({Piece::Kind::text, {}, lead, lead + core.size()});
      for (auto it = flag_order.rbegin(); it != flag_order.rend(); ++it) {
        if (flags & *it) add_delimiters(marker(*it), pieces);
      }
      add_trail();
      return layout;
    }
  }

  StyledChars chars;
  std::size_t at = 0;
  for (const auto& t : texts) {
    const std::size_t from = std::clamp(at, lead, lead + core.size());
    const std::size_t to = std::clamp(at + t.text.size(), lead, lead + core.size());
    chars.add(all.substr(from, to - from), flags_of(t.styles));
    at += t.text.size();
  }
  keep_numbers_whole(chars, around);
  StyledChars whole = chars;
  Settled settled;
  if (settle(whole, before, after, settled)) {
    add_settled(whole, settled, lead, pieces);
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
        pieces.push_back({Piece::Kind::space, {}, lead + chars.byte_at(i), lead + chars.byte_at(end)});
      } else {
        add_word(slice(chars, i, end), i > 0 ? EdgeClass::space : before, end < n ? EdgeClass::space : after,
                 lead + chars.byte_at(i), pieces);
      }
      i = end;
    }
  }
  add_trail();
  return layout;
}

void append_literal(std::string_view text, EdgeClass before, EdgeClass after_text, std::string& out) {
  if (text.find_first_of("*_`") == std::string_view::npos) {
    out += text;
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '`') {
      out += "\\`";
      ++pos;
      before = EdgeClass::punctuation;
      continue;
    }
    if (c != '*' && c != '_') {
      const std::size_t start = pos;
      const char32_t cp = unicode::next_char(text, pos);
      out.append(text.substr(start, pos - start));
      before = edge_class(cp);
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && text[end] == c) ++end;
    const EdgeClass after = end < text.size() ? edge_class_at_start(text.substr(end)) : after_text;
    // Either reading of a symbol: a run that flanks under one of them may act.
    bool acts = false;
    for (EdgeClass symbol : {EdgeClass::punctuation, EdgeClass::other}) {
      const EdgeClass b = before == EdgeClass::symbol ? symbol : before;
      const EdgeClass a = after == EdgeClass::symbol ? symbol : after;
      const bool left = can_open(b, a), right = can_close(b, a);
      acts = acts || (c == '*' ? left || right
                               : (left && (!right || b == EdgeClass::punctuation)) ||
                                     (right && (!left || a == EdgeClass::punctuation)));
    }
    for (; pos < end; ++pos) {
      if (acts) out += '\\';
      out += c;
    }
    before = EdgeClass::punctuation;
  }
}

}  // namespace pagewright::emphasis
