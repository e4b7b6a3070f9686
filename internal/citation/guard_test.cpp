/*
 * Tests the citation guard from several sides. Table cases check what Rewrite does with each
 * marker form and how it moves the two counters. NaiveGuard rescans the whole stream on every
 * piece and serves as the reference that Feed must match for every two-way split and for random
 * answers. The streaming tests check that streamed text stays a prefix of the final rewrite and
 * never splits a UTF-8 character. The last tests cover the per-turn rule behind AllowsCite and
 * TurnGuard, and the anchors that Anchorify produces for past answers.
 */
#include "citation/guard.h"

#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace quillary::citation {
namespace {

// The set is moved into the lambda's capture, so the rule outlives the caller's set. Exactly the
// listed numbers pass.
ValidFn allow(std::set<int> numbers) {
  return [numbers = std::move(numbers)](int n) { return numbers.contains(n); };
}
ValidFn allow_all() {
  return [](int) { return true; };
}

// One table row: input, allowed numbers, expected output and the counter values expected after a
// single Rewrite.
struct RewriteCase {
  const char* name;
  std::string text;
  std::set<int> allowed;
  std::string want;
  int normalized;
  int stripped;
};

TEST(GuardRewrite, FormsAndCounts) {
  // Worked examples: "[1,2]" with {1} goes through the list form, keeps "[1]" and strips 2, giving
  // 1 normalized and 1 stripped. A plain allowed "[03]" is copied as written, while fragment and
  // full-width forms go through the number, so "03" becomes "3". RE2's \d is ASCII only, so a
  // full-width digit, a range or four digits match no form. "[[1]]" stays because the outer
  // bracket is not followed by a digit and the inner [1] is allowed. A marker cut by a newline
  // stays because each line is matched alone.
  const RewriteCase cases[] = {
      {"list keeps allowed", "x [1,2] y", {1}, "x [1] y", 1, 1},
      {"plain disallowed", "x [2] y", {1}, "x  y", 0, 1},
      {"plain allowed counts nothing", "x [1] y", {1}, "x [1] y", 0, 0},
      {"fragment with leading zero", "见[片段 03]。", {3}, "见[3]。", 1, 0},
      {"fragment ideographic space", "见[片段　3]", {3}, "见[3]", 1, 0},
      {"plain keeps leading zero", "见 [03]", {3}, "见 [03]", 0, 0},
      {"list full-width comma and spaces", "[1 ， 2]", {1, 2}, "[1][2]", 1, 0},
      {"list keeps digits as written", "[01、3]", {1, 3}, "[01][3]", 1, 0},
      {"list all disallowed", "a. [4, 5] b", {1}, "a.  b", 1, 2},
      {"full-width lenticular", "结论【3】", {3}, "结论[3]", 1, 0},
      {"full-width square mixed", "结论［3】和［4］", {3, 4}, "结论[3]和[4]", 2, 0},
      {"full-width disallowed", "结论【9】", {3}, "结论", 0, 1},
      {"full-width digit stays", "结论【３】", {3}, "结论【３】", 0, 0},
      {"range stays", "see [1-3]", {1, 2, 3}, "see [1-3]", 0, 0},
      {"earlier-turn fragment stays", "[前轮片段 2]", {2}, "[前轮片段 2]", 0, 0},
      {"four digits stay", "[1234]", {}, "[1234]", 0, 0},
      {"code-like letter", "a[1] x1[2] f_[3]", {}, "a[1] x1[2] f_[3]", 0, 0},
      {"after parenthesis", "f([1])", {}, "f()", 0, 1},
      {"line start is not code-like", "a\n[2]b", {}, "a\nb", 0, 1},
      {"fence untouched", "```python\nx = a [2]\n[2]\n```\nout [2]", {}, "```python\nx = a [2]\n[2]\n```\nout ", 0, 1},
      {"indented backticks are no fence", "  ```\n[2]", {}, "  ```\n", 0, 1},
      {"nested brackets", "[[1]]", {1}, "[[1]]", 0, 0},
      {"marker cut by line break", "[1,\n2]", {}, "[1,\n2]", 0, 0},
  };
  // A fresh Guard per case, so both counters start from zero.
  for (const auto& c : cases) {
    Guard g(allow(c.allowed));
    EXPECT_EQ(g.Rewrite(c.text), c.want) << c.name;
    EXPECT_EQ(g.normalized, c.normalized) << c.name;
    EXPECT_EQ(g.stripped, c.stripped) << c.name;
  }
}

// With a null rule, allowed() is false for every number, so the plain and the full-width marker
// are both stripped.
TEST(GuardRewrite, WithoutRuleNoNumberIsAllowed) {
  Guard g(nullptr);
  EXPECT_EQ(g.Rewrite("a [1] b 【2】"), "a  b ");
  EXPECT_EQ(g.stripped, 2);
}

// Counters add up across calls: the list gives 1 normalized and 1 stripped, and the fragment gives
// 1 more normalized, for 2 and 1.
TEST(GuardRewrite, CountsAccumulateOverCalls) {
  Guard g(allow({1}));
  g.Rewrite("[1,2]");
  g.Rewrite("[片段 1]");
  EXPECT_EQ(g.normalized, 2);
  EXPECT_EQ(g.stripped, 1);
}

// The streaming rule spelled out directly: rewrite everything stable from the beginning on
// every piece and return what lies beyond the output so far.
class NaiveGuard {
 public:
  explicit NaiveGuard(ValidFn valid) : valid_(std::move(valid)) {}

  // Rewrites the entire stable prefix with a fresh Guard on each piece. The part beyond what was
  // already sent is returned. If the new rewrite no longer starts with the sent text, the run is
  // flagged, but the output still only grows.
  std::string Feed(std::string_view chunk) {
    buf_ += chunk;
    std::string out = Guard(valid_).Rewrite(std::string_view(buf_).substr(0, stable()));
    if (!out.starts_with(sent_)) changed_ = true;
    std::string fresh = out.size() > sent_.size() ? out.substr(sent_.size()) : "";
    sent_ += fresh;
    return fresh;
  }

  // A marker that started beyond the hold-back window finished later and rewrote text
  // already sent; what streams then is the implementation's choice.
  bool changed() const { return changed_; }

 private:
  // The same hold-back rule as Guard::stableLen, but it looks back over the whole buffer and does
  // no UTF-8 cut check. That is why the comparison tests cut only at character boundaries.
  size_t stable() const {
    size_t end = buf_.size();
    size_t ticks = 0;
    while (ticks < end && buf_[end - 1 - ticks] == '`') ++ticks;
    if (ticks == 1 || ticks == 2) end -= ticks;
    for (size_t j = end; j-- > 0;) {
      std::string_view at = std::string_view(buf_).substr(j);
      if (at.starts_with(']') || at.starts_with("】") || at.starts_with("］")) return end;
      if (at.starts_with('[') || at.starts_with("【") || at.starts_with("［")) return end - j <= 32 ? j : end;
    }
    return end;
  }

  ValidFn valid_;
  std::string buf_;
  std::string sent_;
  bool changed_ = false;
};

// Cuts must be ascending and within the text. Equal cuts yield empty pieces: "abcdef" with {2,4}
// gives "ab", "cd", "ef", and with {3,3} it gives "abc", "", "def".
std::vector<std::string> split_at(std::string_view text, const std::vector<size_t>& cuts) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t c : cuts) {
    pieces.emplace_back(text.substr(from, c - from));
    from = c;
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

// A boundary is the end of the text or any byte that is not a 10xxxxxx continuation byte.
bool at_char_boundary(std::string_view text, size_t i) {
  return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// Answers with markers in every form, fences and backticks; no marker spans more than the
// hold-back window, so streaming and final rewrite agree.
const std::vector<std::string>& stream_texts() {
  static const std::vector<std::string> texts = {
      "see [1] and [1, 2、3] or [片段 02] then 【3】［2］ end [9].",
      "结论如下【1】，另见［12］与 [片段　3]。\n下一行 a[2] f([2]) [03]",
      "code:\n```js\nlet a = [1];\n```\nafter [1]`x` ``y`` [2]",
      "``[1]`` and ```\n[1]\n```\n[4]",
      "范围 [1-3] 与 [前轮片段 2] 保持，[1 ， 2] 合并",
  };
  return texts;
}

// Every pair a <= b of boundaries gives three pieces, some possibly empty, each fed to fresh
// guards. Outputs must agree piece by piece.
TEST(GuardFeed, SameOutputAsFullRescanForEveryTwoWaySplit) {
  for (const auto& text : stream_texts()) {
    for (size_t a = 0; a <= text.size(); ++a) {
      if (!at_char_boundary(text, a)) continue;
      for (size_t b = a; b <= text.size(); ++b) {
        if (!at_char_boundary(text, b)) continue;
        Guard g(allow({1, 2, 3}));
        NaiveGuard naive(allow({1, 2, 3}));
        for (const auto& piece : split_at(text, {a, b})) {
          ASSERT_EQ(g.Feed(piece), naive.Feed(piece)) << text << " cut at " << a << "," << b;
        }
      }
    }
  }
}

// The tokens mix every bracket, separator, backtick run and the full-width digit. The fixed seed
// keeps failures reproducible. Each piece is 1 to 6 bytes, stretched to the next character
// boundary. Rounds where the naive guard rewrote already-sent text are skipped, and at least 2500
// of the 3000 rounds must still be compared.
TEST(GuardFeed, SameOutputAsFullRescanOnRandomAnswers) {
  const char* tokens[] = {"[", "]", "1", "12", "007", ",", "，", "、", " ", "　", "片段", "【", "】", "［",
                          "］", "`", "```", "\n", "a", "_", "(", "{", "}", "中", "-", "９"};
  std::mt19937 rng(7714);
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t count = 1 + rng() % 40;
    for (size_t i = 0; i < count; ++i) text += tokens[rng() % std::size(tokens)];
    Guard g(allow({1, 7, 12}));
    NaiveGuard naive(allow({1, 7, 12}));
    std::vector<std::pair<std::string, std::string>> outputs;
    for (size_t at = 0; at < text.size();) {
      size_t len = 1 + rng() % 6;
      while (at + len < text.size() && !at_char_boundary(text, at + len)) ++len;
      std::string piece = text.substr(at, len);
      at += len;
      outputs.emplace_back(g.Feed(piece), naive.Feed(piece));
    }
    if (naive.changed()) continue;
    ++compared;
    for (const auto& [mine, rule] : outputs) ASSERT_EQ(mine, rule) << text;
  }
  EXPECT_GT(compared, 2500);
}

// Feeding the whole text at once leaves the held tail unflushed, so its output must be a prefix of
// Rewrite. Feeding byte by byte must give the same text. Every piece must come back unchanged from
// runtime::valid_utf8.
TEST(GuardFeed, StreamedTextIsAPrefixOfTheFinalRewriteWhateverTheSplit) {
  for (const auto& text : stream_texts()) {
    Guard whole(allow({1, 2}));
    std::string reference = whole.Feed(text);
    std::string final_text = Guard(allow({1, 2})).Rewrite(text);
    EXPECT_TRUE(final_text.starts_with(reference)) << text;
    // Byte by byte, including cuts inside multi-byte characters and brackets.
    Guard bytes(allow({1, 2}));
    std::string streamed;
    for (char c : text) {
      std::string piece = bytes.Feed(std::string_view(&c, 1));
      ASSERT_EQ(runtime::valid_utf8(piece), piece) << "a character was split: " << text;
      streamed += piece;
    }
    EXPECT_EQ(streamed, reference) << text;
  }
}

// "[1" ends within the window and is held. Once "2]" arrives, "[12]" is an allowed plain marker
// and is copied.
TEST(GuardFeed, HoldsUnfinishedMarker) {
  Guard g(allow({12}));
  EXPECT_EQ(g.Feed("see [1"), "see ");
  EXPECT_EQ(g.Feed("2] more"), "[12] more");
}

// Two trailing backticks may still become a fence and are held, while three are decided. In the
// growing case the first piece leaves a carried count of 3, so the lone "`" makes a run of 4 and
// is emitted.
TEST(GuardFeed, HoldsOneOrTwoTrailingBackticks) {
  Guard two(allow_all());
  EXPECT_EQ(two.Feed("ab``"), "ab");
  Guard three(allow_all());
  EXPECT_EQ(three.Feed("ab```"), "ab```");
  Guard growing(allow_all());
  EXPECT_EQ(growing.Feed("```"), "```");
  EXPECT_EQ(growing.Feed("`"), "`");  // the run is four long, nothing to wait for
}

// "【" is three bytes, so the first piece ends with two bytes of it. Those are held until the rest
// arrives, and the full-width form is then rewritten to "[3]".
TEST(GuardFeed, HoldsACharacterCutInHalf) {
  Guard g(allow({3}));
  std::string mark = "【3】";
  EXPECT_EQ(g.Feed("a " + mark.substr(0, 2)), "a ");
  EXPECT_EQ(g.Feed(mark.substr(2) + " b"), "[3] b");
}

// The opening bracket falls more than 32 bytes behind the end before the closing one arrives, so
// the streamed output equals the input. Rewrite still sees the full list, keeps 1 and strips the
// rest.
TEST(GuardFeed, MarkerLongerThanWindowIsStreamedOnceAndFixedByRewrite) {
  std::string text = "see [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13] done";
  Guard g(allow({1}));
  std::string streamed;
  for (size_t i = 0; i < text.size(); i += 3) streamed += g.Feed(std::string_view(text).substr(i, 3));
  EXPECT_EQ(streamed, text);  // nothing taken back, nothing repeated
  EXPECT_EQ(g.Rewrite(text), "see [1] done");
}

// Paper-level sources are skipped, so the rule starts only with the first other source. After
// that, only numbers carried by such sources pass.
TEST(GuardFactoryRule, AllowsPassageNumbersOnly) {
  using rag::sources::Source;
  std::vector<Source> sources;
  EXPECT_TRUE(AllowsCite(sources, 7));  // nothing numbered yet: everything allowed
  Source paper;
  paper.level = "paper";
  paper.cite_index = 1;
  sources.push_back(paper);
  EXPECT_TRUE(AllowsCite(sources, 7));  // a whole-paper source does not start the rule
  Source passage;
  passage.cite_index = 2;
  sources.push_back(passage);
  EXPECT_TRUE(AllowsCite(sources, 2));
  EXPECT_FALSE(AllowsCite(sources, 1));
  EXPECT_FALSE(AllowsCite(sources, 7));

  // With no sources every number passes, so 【9】 is normalized to [9] and [8] is copied, for 1
  // normalized and 0 stripped.
  GuardFactory open = TurnGuard([] { return std::vector<Source>{}; });
  Guard before_sources = open.Step();
  EXPECT_EQ(before_sources.Rewrite("a 【9】 [8]"), "a [9] [8]");  // normalised, nothing stripped
  EXPECT_EQ(before_sources.normalized, 1);
  EXPECT_EQ(before_sources.stripped, 0);

  // The lambda captures `sources` by reference and is re-read at every check, so the source added
  // later lets the second Rewrite keep [3].
  GuardFactory factory = TurnGuard([&] { return sources; });
  Guard g = factory.Step();
  EXPECT_EQ(g.Rewrite("a [2] b [3]"), "a [2] b ");
  Source later;
  later.cite_index = 3;
  sources.push_back(later);  // numbered by a tool call after the step started
  EXPECT_EQ(g.Rewrite("b [3]"), "b [3]");
}

// The expectations show that [n] resolves passage sources and {n} paper sources, with titles
// shortened to an ellipsis. "·p" plus the page is added only for a nonzero page. Untitled sources,
// unknown numbers, fenced code and full-width brackets stay as written.
TEST(Anchorify, TurnsPastMarkersIntoAnchors) {
  using rag::sources::Source;
  Source resnet;
  resnet.cite_index = 2;
  resnet.paper_title = "Deep residual learning for image recognition";
  resnet.page = 3;
  Source no_page = resnet;
  no_page.cite_index = 4;
  no_page.page = 0;
  Source untitled;
  untitled.cite_index = 5;
  Source paper;
  paper.cite_index = 1;
  paper.level = "paper";
  paper.paper_title = "Short title";
  std::vector<Source> sources = {resnet, no_page, untitled, paper};

  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"see [2]", "see （Deep residual le…·p3）"},
      {"see [4]", "see （Deep residual le…）"},
      {"see [9] and [5]", "see [9] and [5]"},
      {"{1} said", "（Short title） said"},
      {"{2} and [1]", "{2} and [1]"},  // numbers of the other map stay
      {"x[2] {1}", "x[2] （Short title）"},
      {"```\n[2]\n```\n[2]", "```\n[2]\n```\n（Deep residual le…·p3）"},
      {"【2】", "【2】"},
  };
  for (const auto& c : cases) EXPECT_EQ(Anchorify(c.text, sources), c.want) << c.text;

  EXPECT_EQ(Anchorify("[2]", {untitled}), "[2]");
  Source chinese;
  chinese.cite_index = 1;
  chinese.paper_title = "基于深度学习的图像识别方法研究与应用综述";
  EXPECT_EQ(Anchorify("[1]", {chinese}), "（基于深度学习的图像识别方法研究与…）");
}

}  // namespace
}  // namespace quillary::citation
