#include "text_quality/text_quality.h"

#include <gtest/gtest.h>

namespace pagewright::text_quality {
namespace {

const std::string kEnglish =
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
    "foolishness, it was the epoch of belief, it was the epoch of incredulity, it was the season of Light, "
    "it was the season of Darkness, it was the spring of hope, it was the winter of despair, we had everything "
    "before us, we had nothing before us, we were all going direct to Heaven, we were all going direct the other way.";

// The same letters consistently replaced (rot13): the letter profile survives.
std::string substituted(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A page of display formulas: few vowels and a letter profile unlike English, but the
// letters stand alone as variables and indices.
const std::string kFormulas = repeat(
    "For x, y in Rd let k(x, y) = exp(\u2212\u2016x \u2212 y\u2016\u00B2/2w\u00B2) and "
    "\u2207xk(x, y) = \u2212(x \u2212 y)k(x, y)/w\u00B2, z(k+1) = z(k) \u2212 \u03B7 g(z(k), y(k)) with "
    "\u2016z(k) \u2212 z*\u2016 \u2264 (1 \u2212 \u03B7\u03BC)k \u2016z0 \u2212 z*\u2016, "
    "p(y|x) = \u2211 p(y|z) p(z|x) dz, wjk = wjk \u2212 \u03B7 dj xk for j, k \u2264 n. ",
    4);

TEST(TextQuality, SingleTextTests) {
  std::string prices;
  for (int i = 0; i < 30; ++i) prices += "$" + std::to_string(i) + " ";
  struct Case {
    const char* name;
    std::string text;
    bool garbled, symbols, mojibake;
  } cases[] = {
      {"replacement character", "ok \uFFFD ok", true, false, false},
      {"English prose", kEnglish, false, false, false},
      {"substituted letters", substituted(kEnglish), true, false, false},
      {"display formulas", kFormulas, false, false, false},
      {"199 consonants", std::string(199, 'k'), false, false, false},
      {"dollar between letters", repeat("a$b", 11), true, false, false},
      {"prices", prices, false, false, false},
      {"bullets and arrows", repeat("\u2022\u2192\u25A0", 20) + "abcdefghij", false, true, true},
      {"table of contents", "Introduction ........ 1\nMethods .......... 12\nResults ___________ 20\n" + repeat("word ", 6) +
                                repeat("\u2022", 10),
       false, false, false},
      {"spaced leaders of a TeX contents line", "Background and scope" + repeat(" .", 62), false, false, false},
      {"dots between other symbols", repeat(".,", 40), false, true, true},
      {"rules of one symbol in a listing", repeat("=", 79) + "\n" + repeat("%", 76) + "\n% a comment\n" + repeat("\u2194", 40),
       false, false, false},
      {"short runs of one symbol", repeat("%%%\u2194\u2194\u2194", 15), false, true, true},
      {"UTF-8 read as Latin-1", "\u00C3\u00A9\u00C3\u00A8\u00C3\u00A0\u00C3\u00A2 \u00C3\u00AE\u00C3\u00B4\u00C3\u00BB\u00C3\u00A7 "
                                  "t\u00C3\u00A9t\u00C3\u00A9",
       false, false, true},
      {"C1 controls", "abcdefghijklmnopqrstuvwxyz\u0081\u0082", false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_garbled(c.text), c.garbled) << c.name;
    EXPECT_EQ(is_mostly_symbols(c.text), c.symbols) << c.name;
    EXPECT_EQ(looks_like_mojibake(c.text), c.mojibake) << c.name;
  }
}

TEST(TextQuality, LetterStatistics) {
  LetterStats stats;
  add_letter_stats(stats, "aBc\u00E9x\u4E2D");
  EXPECT_EQ(stats.letters, 4u);
  EXPECT_EQ(stats.vowels, 1u);
  EXPECT_EQ(stats.letter_pairs, 2u);    // a-B, B-c; é breaks the run before x
  EXPECT_EQ(stats.case_switches, 1u);   // a then B
  EXPECT_EQ(stats.latin_extended, 1u);
  EXPECT_EQ(stats.other_alphabetic, 1u);

  LetterStats english, cipher;
  add_letter_stats(english, kEnglish);
  add_letter_stats(cipher, substituted(kEnglish));
  EXPECT_GT(english_similarity(english), 0.8);
  EXPECT_LT(english_similarity(cipher), 0.6);
  EXPECT_NEAR(profile_similarity(english), profile_similarity(cipher), 1e-12);
  EXPECT_DOUBLE_EQ(english_similarity(LetterStats{}), 1.0);
}

// Upper case after lower case inside a run is no sign of garbage and no word of a language:
// typed test words, names, units and formula products.
TEST(TextQuality, MixedCaseRunsAreNoSubstitution) {
  for (const std::string& text : {repeat("tEst TeSt tesT aSdf qwErtz jkL HaLLo xyZ ", 12),
                                  repeat("McKnight JoBeth McGrath DeShawn McCrystal LeRoy 1960 12.5 ", 8),
                                  repeat("xAy + yBx = xAx + yBy - (x - y)C(x - y), aBc + bCa = aBa + bCb ", 8)}) {
    LetterStats stats;
    add_letter_stats(stats, text);
    EXPECT_GE(stats.letters, 200u) << text;
    EXPECT_FALSE(letters_look_garbled(stats)) << text;
  }
}

TextItem text_item(std::string text, uint32_t page) {
  TextItem it;
  it.text = std::move(text);
  it.kind = ItemKind::text();
  it.page = page;
  return it;
}

TEST(TextQuality, GarbledPages) {
  std::vector<TextItem> items{
      text_item(kEnglish, 1),
      text_item("Symbols \uE000\uE001\uE002 here", 2),
      text_item(std::string(48, 'a') + "\uFFFD\uFFFD", 3),
      text_item(kEnglish, 6),  // a few stray replacement characters on a long page stay
      text_item("one \uFFFD\uFFFD two", 6),
      // One word of C1 controls in an otherwise ordinary line.
      text_item("ordinary words here and there and more words \u0081\u0082abc", 7),
  };
  // A page whose every item is clean but whose letters are substituted.
  std::string cipher = substituted(kEnglish);
  for (size_t at = 0; at < cipher.size(); at += 40) items.push_back(text_item(cipher.substr(at, 40), 4));
  TextItem link = text_item("\uFFFD\uFFFD\uFFFD\uFFFD", 5);
  link.kind = ItemKind::link("x");
  items.push_back(link);

  GarbledPages result = flag_garbled_pages(items);
  EXPECT_EQ(result.pages, (std::vector<uint32_t>{2, 3, 4, 7}));
  EXPECT_TRUE(result.any);
  for (uint32_t page : result.pages)
    EXPECT_EQ(result.reasons[page], std::vector<std::string>{"suspected_garbled_text"});
  EXPECT_FALSE(flag_garbled_pages({}).any);
}

// A budget's leaders read as whatever the font's map gives their dot: undecodable, a private
// glyph. On a page whose words read they are rows of one glyph, not text read wrongly; where
// the words do not read, or the bad glyphs stand inside words, the page is garbled still.
TEST(TextQuality, RowsOfOneGlyphAmongWordsThatRead) {
  auto row = [](const std::string& glyph, int n, const char* between = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? between : "") + glyph;
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool garbled;
  };
  const Case cases[] = {
      {"undecodable leaders", {kEnglish, "Salaries " + row("\uFFFD", 60) + " 412,800", "Rent " + row("\uFFFD", 64) + " 38,400",
                               "Power " + row("\uFFFD", 62) + " 12,975"}, false},
      {"leaders one blank apart", {kEnglish, "Salaries " + row("\uFFFD", 30, " ") + " 412,800",
                                   "Rent " + row("\uFFFD", 32, " ") + " 38,400", "Power " + row("\uFFFD", 31, " ") + " 12,975"},
       false},
      {"private-use leaders", {kEnglish, "Salaries " + row("\uF0B7", 60) + " 412,800"}, false},
      {"leaders on a page whose words do not read",
       {"Salaries " + row("\uFFFD", 60) + " 412,800", "Rent " + row("\uFFFD", 64) + " 38,400",
        "Power " + row("\uFFFD", 62) + " 12,975"}, true},
      {"private-use leaders where the words do not read", {"Salaries " + row("\uF0B7", 60) + " 412,800"}, true},
      {"undecodable letters inside words", {kEnglish, row("w\uFFFD\uFFFD\uFFFDrd ", 3), row("w\uFFFD\uFFFD\uFFFDrd ", 3),
                                            row("w\uFFFD\uFFFD\uFFFDrd ", 3)}, true},
      {"a word of seven undecodable letters is no row", {kEnglish, row(row("\uFFFD", 7) + " ", 6)}, true},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items;
    for (const std::string& text : c.texts) items.push_back(text_item(text, 1));
    EXPECT_EQ(flag_garbled_pages(items).any, c.garbled) << c.name;
  }
}

TEST(TextQuality, WordEvidence) {
  WordEvidence prose, cipher;
  add_word_evidence(prose, kEnglish);
  add_word_evidence(cipher, substituted(kEnglish));
  EXPECT_EQ(prose.words, cipher.words);
  EXPECT_GE(prose.common, 30u);  // it, was, the, of, we, had, before, were, all, other
  EXPECT_EQ(cipher.common, 0u);
  EXPECT_TRUE(reads_as_words(prose));
  EXPECT_FALSE(reads_as_words(cipher));
  // Letters glued to digits or other scripts are words still; case does not matter.
  WordEvidence mixed;
  add_word_evidence(mixed, "THE2oféand x y");
  EXPECT_EQ(mixed.words, 3u);
  EXPECT_EQ(mixed.common, 3u);
}

// A line of notation is mostly brackets and operators: a formula, on a page of prose or on a
// slide of few words. Symbols that no formula uses ("#", "&", "$", "%", "@", bullets) are a font
// read wrongly, unless the page's words read.
TEST(TextQuality, NotationAmongWords) {
  const std::string formula = "(k + 2)p + (t + 1)(kq + kp + 2p) < (k + 2)p + (t + 1)2p = (k + 2t)p + (kq + kp)(t + 1).";
  const std::string junk = repeat("#&)$ %@! ^&* (:) A1 ", 5);
  ASSERT_TRUE(is_mostly_symbols(formula));
  ASSERT_TRUE(is_mostly_symbols(junk));
  std::vector<TextItem> items{
      text_item(kEnglish, 1), text_item(formula, 1), text_item(kEnglish, 1),  // prose and a formula
      text_item("Let the load be", 2), text_item(formula, 2),                 // a slide with a formula
      text_item("Let the load be", 3), text_item(junk, 3),                    // a slide read wrongly
      text_item(kEnglish, 4), text_item(junk, 4),                             // prose with a broken line
  };
  // A substituted page stays garbled by its letters, formula or not.
  std::string cipher = substituted(kEnglish);
  for (size_t at = 0; at < cipher.size(); at += 40) items.push_back(text_item(cipher.substr(at, 40), 5));
  items.push_back(text_item(formula, 5));
  EXPECT_EQ(flag_garbled_pages(items).pages, (std::vector<uint32_t>{3, 5}));
}

}  // namespace
}  // namespace pagewright::text_quality
