/*
 * Rule-based extraction of front matter from the JSON layout blocks of page 0. Extract filters
 * those blocks once through textBlocksPage0, then makes separate passes over them for the title,
 * for the abstract and keywords, and for the authors. The language detected from the whole text
 * decides which headings count. Confidence and Year are fixed values. CleanPage0Text and
 * collapseRepetitionLines are exported clean-ups that Extract itself does not call.
 */
#include "rag/metadata/rules.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "rag/metadata/patterns.h"
#include "rag/metadata/text.h"

namespace quillary::rag::metadata {

namespace {

constexpr size_t kMaxHeadingRunes = 120;

std::string strVal(const Block& b, const char* key) {
  if (!b.is_object()) return {};
  auto it = b.find(key);
  if (it == b.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Floats are truncated toward zero, so 1.0 reads as 1. Strings, objects and missing keys read as
// 0, which means a block with no page_idx counts as page 0.
int intVal(const Block& b, const char* key) {
  if (!b.is_object()) return 0;
  auto it = b.find(key);
  if (it == b.end()) return 0;
  if (it->is_number_integer()) return static_cast<int>(it->get<long long>());
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (!(d > -2e9 && d < 2e9)) return 0;  // keeps NaN and huge values out of the cast
    return static_cast<int>(d);
  }
  return 0;
}

std::string deleteAll(std::string s, const RE2& re) {
  RE2::GlobalReplace(&s, re, "");
  return s;
}

std::string deleteFirst(std::string s, const RE2& re) {
  RE2::Replace(&s, re, "");
  return s;
}

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (s.starts_with(p)) return true;
  return false;
}

// Only "zh" papers reject blocks: a block whose letters are less than half CJK is refused. English
// papers accept every block.
bool rejectedByLang(const rawBlock& b, std::string_view lang) { return lang == "zh" && cjkRatio(b.Text) < 0.5; }

void pushKeyword(std::vector<std::string>& out, std::string_view raw) {
  std::string k = trim(raw);
  if (k.empty()) return;
  k = trim(replace_all(k, "**", ""));
  if (k.empty()) return;
  // The stop-word check runs on the lowercased keyword and only when the keyword has no CJK
  // letters. For example, "Study" becomes "study" and is dropped.
  if (cjkRatio(k) == 0 && isStopWord(to_lower(k))) return;
  out.push_back(std::move(k));
}

// The result keeps first occurrences in input order. The linear scan per item is quadratic, which
// stays small for one line's parts.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& s : in)
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  return out;
}

// Returns the text between matches, including empty pieces. For example, ";a" gives "" and "a",
// and "a;" gives "a" and "".
std::vector<std::string> splitAt(std::string_view s, const RE2& re) {
  std::vector<std::string> out;
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= s.size() &&
         re.Match(input, pos, s.size(), RE2::UNANCHORED, &match, 1)) {
    size_t start = static_cast<size_t>(match.data() - s.data());
    out.emplace_back(s.substr(pos, start - pos));
    // Moving forward at least one byte keeps a zero-length match from looping forever.
    pos = start + std::max<size_t>(match.size(), 1);
    if (match.empty()) break;  // the patterns used here never match empty; be safe anyway
  }
  out.emplace_back(s.substr(std::min(pos, s.size())));
  return out;
}

// Adjacent separators give empty pieces: "a\n\nb" splits into "a", "" and "b".
std::vector<std::string> splitString(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(sep, pos)) != std::string_view::npos; pos = hit + sep.size())
    out.emplace_back(s.substr(pos, hit - pos));
  out.emplace_back(s.substr(pos));
  return out;
}

}  // namespace

bool isStopWord(std::string_view lowered) {
  static constexpr std::array<std::string_view, 18> kStop = {
      "of", "the", "and", "a", "an", "in", "on", "for", "to", "by", "with", "or", "as", "at", "from",
      "based", "study", "research"};
  return std::find(kStop.begin(), kStop.end(), lowered) != kStop.end();
}

// Only code points in Unicode general category L are counted, so digits and punctuation weigh
// nothing. For example, "abcdef中文中" has 9 letters, 3 of them CJK, giving a ratio of 3/9. Text with
// no letters returns 0.
double cjkRatio(std::string_view text) {
  size_t letters = 0, cjk = 0;
  for (char32_t c : to_runes(text)) {
    if (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) {
      ++letters;
      if (isCJK(c)) ++cjk;
    }
  }
  return letters == 0 ? 0.0 : static_cast<double>(cjk) / static_cast<double>(letters);
}

// Using 0.3 rather than one half lets Chinese papers that contain much Latin text still count as
// "zh".
std::string DetectLang(std::string_view text) { return cjkRatio(text) >= 0.3 ? "zh" : "en"; }

std::string StripSupSub(std::string_view text) { return deleteAll(std::string(text), patterns::supSub()); }

bool tocLike(std::string_view s) { return RE2::PartialMatch(s, patterns::dotLeaders()); }

// The sup/sub tags are stripped before the blank check, so "<sup></sup>" alone is dropped. A
// missing text_level reads as 0, meaning body text.
std::vector<rawBlock> textBlocksPage0(const std::vector<Block>& blocks) {
  std::vector<rawBlock> page;
  page.reserve(16);
  for (const auto& b : blocks) {
    if (strVal(b, "type") != "text") continue;
    if (intVal(b, "page_idx") != 0) continue;
    std::string t = StripSupSub(strVal(b, "text"));
    if (trim(t).empty()) continue;
    page.push_back(rawBlock{"text", std::move(t), intVal(b, "text_level"), 0});
  }
  return page;
}

// The order of steps matters. The heading marks and ** are removed first so that a label such as
// "题目：" sits at the start for titleLabel. For example, "# **题目：X**" becomes "X".
std::string cleanTitle(std::string_view s) {
  std::string t = trim(s);
  t = deleteFirst(std::move(t), patterns::leadingHeading());
  t = replace_all(replace_all(std::move(t), "**", ""), "__", "");
  t = deleteFirst(std::move(t), patterns::titleLabel());
  std::u32string r = to_runes(trim(t));
  while (!r.empty() && (r.back() == U'*' || r.back() == U'＊' || r.back() == U' ' || r.back() == U'\t')) r.pop_back();
  return trim(from_runes(r));
}

// The first level-1 block wins if it is not a contents line, has at most 120 runes and fits the
// language. A block that cleans to empty passes the choice to the next candidate.
std::string extractTitle(const std::vector<rawBlock>& page, std::string_view lang) {
  for (const auto& b : page) {
    if (b.TextLevel != 1) continue;
    if (tocLike(b.Text) || rune_count(b.Text) > kMaxHeadingRunes) continue;
    if (rejectedByLang(b, lang)) continue;
    std::string t = cleanTitle(b.Text);
    if (!t.empty()) return t;
  }
  return {};
}

// A piece with any CJK letter is split again at whitespace, because Chinese keywords are often
// separated by spaces. Latin pieces stay whole, so "machine learning" is kept as one keyword.
std::vector<std::string> splitKeywords(std::string_view s) {
  std::vector<std::string> out;
  for (const auto& piece : splitAt(trim(s), patterns::keywordSeparators())) {
    if (cjkRatio(piece) > 0) {
      for (const auto& f : fields(piece)) pushKeyword(out, f);
    } else {
      pushKeyword(out, piece);
    }
  }
  return out;
}

// Everything before the keyword label becomes the abstract, trimmed. The keyword list ends at the
// first line break.
std::pair<std::string, std::vector<std::string>> splitFusedAbstract(std::string_view s) {
  re2::StringPiece input(s.data(), s.size());
  re2::StringPiece m[2];
  if (!patterns::keywordLabelAnywhere().Match(input, 0, s.size(), RE2::UNANCHORED, m, 2))
    return {std::string(s), {}};
  std::string_view kw(m[1].data(), m[1].size());
  // When neither break exists, both finds return npos, and substr keeps the whole capture.
  kw = kw.substr(0, std::min(kw.find('\r'), kw.find('\n')));
  size_t start = static_cast<size_t>(m[0].data() - s.data());
  return {trim(s.substr(0, start)), splitKeywords(kw)};
}

// The first non-empty abstract and the first non-empty keyword list are kept; later blocks never
// overwrite them. A standalone keyword block is read only while no keywords have been found.
std::pair<std::string, std::vector<std::string>> extractAbstractKeywords(const std::vector<rawBlock>& page) {
  std::string abstract;
  std::vector<std::string> keywords;
  for (const auto& b : page) {
    std::string s = deleteFirst(trim(b.Text), patterns::leadingHeading());
    std::string rest;
    if (RE2::FullMatch(s, patterns::abstractLabel(), &rest)) {
      auto [abs, kws] = splitFusedAbstract(trim(rest));
      // A contents line such as "ABSTRACT ........ 2" is skipped whole, keywords included.
      if (!abs.empty() && tocLike(abs)) continue;  // a contents line
      if (abstract.empty() && !abs.empty()) abstract = std::move(abs);
      if (keywords.empty() && !kws.empty()) keywords = std::move(kws);
    } else if (keywords.empty() && RE2::FullMatch(s, patterns::keywordLabel(), &rest)) {
      auto kws = splitKeywords(rest);
      if (!kws.empty()) keywords = std::move(kws);
    }
  }
  return {abstract, keywords};
}

// The anchor is the first level-1 block the language accepts. Unlike extractTitle, it skips no
// contents lines or long headings. Body blocks after the anchor become names, with parenthesised
// parts removed, until an abstract or keyword label, a contents line, a table or an over-long
// block. Only the first heading after the anchor is examined.
std::string extractAuthors(const std::vector<rawBlock>& page, std::string_view lang) {
  size_t anchor = page.size();
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].TextLevel == 1 && !rejectedByLang(page[i], lang)) {
      anchor = i;
      break;
    }
  }
  if (anchor == page.size()) return {};
  std::vector<std::string> pieces;
  bool headingSeen = false;
  for (size_t i = anchor + 1; i < page.size(); ++i) {
    const auto& b = page[i];
    if (b.TextLevel <= 0) {
      // Both patterns end in a (.*) group, so any block that opens with either label stops the
      // walk.
      if (RE2::FullMatch(b.Text, patterns::abstractLabel()) || RE2::FullMatch(b.Text, patterns::keywordLabel())) break;
      if (tocLike(b.Text) || b.Text.find("<table>") != std::string::npos || rune_count(b.Text) > kMaxHeadingRunes)
        break;
      std::string t = trim(b.Text);
      // Lines that open with a dash or a bracket, such as a parenthesised note or a "—— 2020"
      // line, are passed over without ending the walk.
      if (t.empty() || startsWithAny(t, {"—", "（", "("})) continue;
      std::string name = trim(deleteAll(t, patterns::parenPart()));
      if (!name.empty()) pieces.push_back(std::move(name));
      continue;
    }
    if (headingSeen) continue;
    headingSeen = true;
    std::string h = trim(deleteFirst(trim(b.Text), patterns::leadingHeading()));
    // A heading with no parenthesised part still uses up the single heading allowed, as does one
    // that starts with a dash.
    if (h.empty() || h.starts_with("—") || !RE2::PartialMatch(h, patterns::parenPart())) continue;
    // The ⏎ marker separates several authors within one heading, and each gets its own name.
    for (const auto& piece : splitString(h, "⏎")) {
      std::string name = trim(deleteAll(piece, patterns::parenPart()));
      if (!name.empty()) pieces.push_back(std::move(name));
    }
  }
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

Extraction Extract(std::string_view text, const std::vector<Block>& blocks) {
  Extraction e;
  e.Lang = DetectLang(text);
  auto page = textBlocksPage0(blocks);
  e.Title = extractTitle(page, e.Lang);
  std::tie(e.Abstract, e.Keywords) = extractAbstractKeywords(page);
  e.Authors = extractAuthors(page, e.Lang);
  e.Confidence = 0.6;
  e.Year = 0;
  return e;
}

// A line is dropped when it has at least 12 bullet-separated parts and less than 0.3 of them are
// distinct. For example, 12 parts cycling 3 values give 3/12 = 0.25 and are dropped. With 4 values
// the share is 4/12 ≈ 0.33, so the line is kept. The other lines keep their original text, bullets
// included.
std::string collapseRepetitionLines(std::string_view text) {
  std::string out;
  bool first = true;
  for (const auto& line : splitString(text, "\n")) {
    std::vector<std::string> parts;
    for (const auto& p : splitAt(line, patterns::bullets())) {
      std::string t = trim(p);
      if (!t.empty()) parts.push_back(std::move(t));
    }
    if (parts.size() >= 12 &&
        static_cast<double>(uniqueStrings(parts).size()) / static_cast<double>(parts.size()) < 0.3)
      continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// Images become a space rather than nothing, so the words around them stay apart. Then heading
// marks go, and all whitespace runs, newlines included, collapse to single spaces.
std::string CleanPage0Text(std::string_view text) {
  std::string s(text);
  RE2::GlobalReplace(&s, patterns::markdownImage(), " ");
  RE2::GlobalReplace(&s, patterns::lineHeadings(), "");
  std::string out;
  for (const auto& f : fields(s)) {
    if (!out.empty()) out += ' ';
    out += f;
  }
  return out;
}

}  // namespace quillary::rag::metadata
