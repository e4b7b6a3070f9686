/*
 * Tests the sheet number-format code: parse_number_format turns a code into sections whose bodies
 * hold number, text, date-time or General variants, and the render tests then pick a section for a
 * value, format numbers and strings, and check the rounding and digit-placement helpers. The
 * helpers number_section and shown wrap the parse step, so a failed parse is reported instead of
 * dereferencing an empty optional. reference_rounding recomputes 15-significant-digit half-up
 * rounding through text, which lets thousands of generated values check round_decimal_digits and
 * format_general_number.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "formats/sheet/cell_display.h"
#include "formats/sheet/number_format.h"
#include "shared/core/number_text.h"

namespace ondrel::formats::sheet {
namespace {

// Returns section i as a NumberSection; on a failed parse it records a non-fatal failure and
// returns a default section, so the caller's later expectations fail rather than crash.
NumberSection number_section(const std::optional<NumberFormat>& format, std::size_t i) {
  if (!format) {
    ADD_FAILURE() << "format did not parse";
    return {};
  }
  // at throws std::out_of_range for a missing section and std::get throws std::bad_variant_access
  // for another section kind, and gtest reports either as a test failure.
  return std::get<NumberSection>(format->sections.at(i).body);
}

// Only has_value is checked here; the rows cover section layout, tokens that need a following
// part, bracket tags, quoting and escaping, and unterminated input.
TEST(NumberFormatParse, AcceptsAndRefusesCodes) {
  struct Case {
    const char* code;
    bool supported;
  } cases[] = {
      {"0.00;-0.00;0;@", true},
      {"0;0;0;0", false},          // a non-empty fourth number section
      {"0;0;0;", true},            // an empty fourth section
      {"0;@;0", false},            // text section not last
      {"[<0]@", false},            // text section with a condition
      {"[<1]0;[<10]0.0;[<100]0.00", false},
      {"0/", false},               // numerator without denominator
      {"0.0/2", false},            // '/' after the point is a literal, then a digit run
      {"0E", false},
      {"0.00E", false},
      {"0E+", false},
      {"[Color 7]0", true},
      {"[Color57]0", false},
      {"[Blau]0", false},
      {"General 0", false},
      {"0!", false},
      {"\xE2\x82\xAC" "0", false},                   // unquoted euro sign
      {"\"\xE2\x82\xAC\"0", true},
      {"\\\xE2\x82\xAC" "0", true},
      {"[Red", false},
      {"\"open", false},
      {"0\\", false},
      {"", false},
      {"0;0;0;0;0", false},
      {"yyyy-mm-dd", true},
      {"[$-409]h:mm", true},
      {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number_format(c.code).has_value(), c.supported) << c.code;
  }
}

// The limit counts characters, not bytes: 253 three-byte characters between two quotes make 255
// characters in 253 * 3 + 2 = 761 bytes.
TEST(NumberFormatParse, CodesLongerThan255CharactersAreUnsupported) {
  const std::string euro = "\xE2\x82\xAC";
  std::string euros_253;
  for (int i = 0; i < 253; ++i) euros_253 += euro;
  struct Case {
    std::string code;
    bool supported;
  } cases[] = {
      {std::string(255, '0'), true},
      {std::string(256, '0'), false},
      {"\"" + euros_253 + "\"", true},          // 255 characters in 761 bytes
      {"\"" + euros_253 + euro + "\"", false},  // 256 characters
      {"0\"" + std::string(1 << 20, 'x') + "\"", false},
      {"@" + std::string(1 << 20, '@'), false},
  };
  // Only the byte size is streamed, because some codes are over a megabyte.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number_format(c.code).has_value(), c.supported) << c.code.size() << " bytes";
  }
}

// The literal byte counts are per section, writes_literal_text must be true exactly when some
// section has a nonzero count, and text_values counts the @ placeholders of a trailing text
// section; for example "Total: " and " units" give 7 + 6 = 13, and two @ give 2.
TEST(NumberFormatParse, LiteralTextOfSections) {
  struct Case {
    const char* code;
    std::vector<std::size_t> literal_bytes;  // per section
    std::size_t text_values;                 // of the last section, when it is a text section
  } cases[] = {
      {"#,##0.00", {0}, 0},
      {"0%", {0}, 0},
      {"yyyy-mm-dd", {0}, 0},  // date literals are never written
      {"\"$\"#,##0.00_);(\"$\"#,##0.00)", {2, 3}, 0},
      {"#,##0.00 \"\xE5\x85\x83\"", {4}, 0},
      {"\"Total: \"General\" units\"", {13}, 0},
      {"@", {0}, 1},
      {"0;0;0;\"Note: \"@@", {0, 0, 0, 6}, 2},
      {"0;0;0;", {0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    auto format = parse_number_format(c.code);
    ASSERT_TRUE(format) << c.code;
    ASSERT_EQ(format->sections.size(), c.literal_bytes.size()) << c.code;
    // Builds the expected writes_literal_text from the table rather than storing it in each row.
    bool any = false;
    for (std::size_t i = 0; i < c.literal_bytes.size(); ++i) {
      EXPECT_EQ(format->sections[i].literal_bytes, c.literal_bytes[i]) << c.code << " section " << i;
      any = any || c.literal_bytes[i] > 0;
    }
    EXPECT_EQ(format->writes_literal_text, any) << c.code;
    // A format whose last section is not text expects a count of zero.
    const auto* text = std::get_if<TextSection>(&format->sections.back().body);
    EXPECT_EQ(text ? text->text_values : 0, c.text_values) << c.code;
  }
}

// Sections follow the sign: 5 takes the first, -5 the second and 0 the third. With conditions, 200
// fails [<10] and passes [>100], while 50 passes neither, and a null result means the value falls
// back to General.
TEST(NumberFormatRender, SectionForNumber) {
  auto signs = parse_number_format("0\" up\";0\" down\";\"level\";@");
  auto conditional = parse_number_format("[<10]0;[>100]0.0");
  ASSERT_TRUE(signs && conditional);
  EXPECT_EQ(section_for_number(*signs, 5), &signs->sections[0]);
  EXPECT_EQ(section_for_number(*signs, -5), &signs->sections[1]);
  EXPECT_EQ(section_for_number(*signs, 0), &signs->sections[2]);
  EXPECT_EQ(section_for_number(*signs, std::nan("")), nullptr);
  EXPECT_EQ(section_for_number(*conditional, 200), &conditional->sections[1]);
  EXPECT_EQ(section_for_number(*conditional, 50), nullptr);  // no condition matches: General
}

TEST(NumberFormatParse, SectionKindsAndCounts) {
  auto four = parse_number_format("0.00;-0.00;0;@");
  ASSERT_TRUE(four);
  ASSERT_EQ(four->sections.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<NumberSection>(four->sections[2].body));
  EXPECT_TRUE(std::holds_alternative<TextSection>(four->sections[3].body));

  EXPECT_TRUE(number_section(parse_number_format("#,##0"), 0).grouping);
  // Each comma after the last digit placeholder is one thousands scale, so two commas give 2.
  EXPECT_EQ(number_section(parse_number_format("0.0,,"), 0).thousands_scale, 2u);
  // A comma before any digit placeholder is kept as a literal token and does not turn on grouping.
  const auto leading = number_section(parse_number_format(",0"), 0);
  EXPECT_FALSE(leading.grouping);
  EXPECT_EQ(leading.tokens.front().text, ",");

  // The five tokens are the integer 0, the space, the numerator ?, the slash and the denominator,
  // which stays as the token "8" as well as being stored as fixed_denominator.
  const auto fixed = number_section(parse_number_format("0 ?/8"), 0);
  EXPECT_EQ(fixed.fixed_denominator, 8u);
  EXPECT_EQ(fixed.integer_digits, 1u);
  EXPECT_EQ(fixed.numerator_digits, 1u);
  ASSERT_EQ(fixed.tokens.size(), 5u);
  EXPECT_EQ(fixed.tokens[1].text, " ");
  EXPECT_EQ(fixed.tokens[4].text, "8");

  // Without an integer placeholder the fraction is improper, so integer_digits is zero.
  const auto improper = number_section(parse_number_format("?/?"), 0);
  EXPECT_EQ(improper.numerator_digits, 1u);
  EXPECT_EQ(improper.denominator_digits, 1u);
  EXPECT_EQ(improper.integer_digits, 0u);

  const auto sci = number_section(parse_number_format("0.00E+00"), 0);
  EXPECT_TRUE(sci.has_exponent);
  EXPECT_EQ(sci.integer_digits, 1u);
  EXPECT_EQ(sci.fraction_digits, 2u);

  // The bracketed currency tag becomes a leading literal token that holds only the symbol; the
  // part after '-' does not appear in the token.
  const auto currency = number_section(parse_number_format("[$\xE2\x82\xAC-407]#,##0.00"), 0);
  EXPECT_EQ(currency.tokens.front().text, "\xE2\x82\xAC");
}

// In these rows mm next to ss counts as time, brackets around h set elapsed, and a leading [$-409]
// tag changes no flag.
TEST(NumberFormatParse, DateTimeFlags) {
  struct Case {
    const char* code;
    bool has_date, has_time, elapsed;
  } cases[] = {
      {"h:mm AM/PM", false, true, false},
      {"mm:ss", false, true, false},
      {"m/d/yyyy", true, false, false},
      {"[h]:mm:ss", false, true, true},
      {"yyyy-mm-dd hh:mm:ss", true, true, false},
      {"[$-409]h:mm", false, true, false},
  };
  for (const auto& c : cases) {
    auto format = parse_number_format(c.code);
    ASSERT_TRUE(format) << c.code;
    const auto& flags = std::get<DateTimeSection>(format->sections[0].body);
    EXPECT_EQ(flags.has_date, c.has_date) << c.code;
    EXPECT_EQ(flags.has_time, c.has_time) << c.code;
    EXPECT_EQ(flags.elapsed, c.elapsed) << c.code;
  }
}

TEST(NumberFormatParse, GeneralKeepsAffixes) {
  auto format = parse_number_format("\"Total: \"General\" units\"");
  ASSERT_TRUE(format);
  const auto& general = std::get<GeneralSection>(format->sections[0].body);
  EXPECT_EQ(general.prefix, "Total: ");
  EXPECT_EQ(general.suffix, " units");
}

// Parses and renders in one step, returning a marker string for an unsupported code; the format is
// moved into a shared pointer to const because format_number_cell takes one.
std::string shown(const char* code, double value) {
  auto format = parse_number_format(code);
  if (!format) return "<unsupported>";
  return format_number_cell(std::make_shared<const NumberFormat>(std::move(*format)), value, false);
}

TEST(NumberFormatRender, FormatsValues) {
  struct Case {
    const char* code;
    double value;
    const char* text;
  } cases[] = {
      {"0.00", 3.14159, "3.14"},
      {"0.00", -2.5, "-2.50"},
      {"0", -0.4, "-0"},
      {"0.0", 0.05, "0.1"},
      {"#,##0", 1234567.891, "1,234,568"},
      {"0%", 0.256, "26%"},
      {"0.0,,", 123456789, "123.5"},
      {"0.00;(0.00)", -2.5, "(2.50)"},
      {"0;(0);-", 0, "-"},
      {"0.##", 5, "5"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.00E+00", 0, "0.00E+00"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"0 ?/?", 2.5, "2 1/2"},
      {"0 ?/4", 1.25, "1 1/4"},
      {"?/?", 0.5, "1/2"},
      {"[<100]0.0;0", -5, "-5.0"},
      {"[<100]0.0;0", 150, "150"},
      {"0 ?/?", 3, "3 "},
      {".00", 12.5, ".50"},
      {"0", 123456789012345678.0, "123456789012346000"},
      {"@", 42, "42"},
      {"# ?\?/??", 3.14159265, "3 14/99"},       // a semiconvergent beats the convergent 1/7
      {"# ?/?", 0.999, "1 "},                   // the fraction rounds up into the whole part
      {"0 ?/8", 2.99, "3 "},                    // hidden fraction drops its fixed denominator
      {"#,##0.00 \"\xE5\x85\x83\"", 1234.5, "1,234.50 \xE5\x85\x83"},
      {"0.0%", 1e307, "1e306"},                 // overflow after scaling falls back to General
      {"0.00", 1e300, "<general>"},
      {"000", 7, "007"},
      {"#,##0;[Red]-#,##0", -1234, "-1,234"},
      {"\"Total: \"General", -1.5, "Total: -1.5"},
      {"[>=100]\"big\";[<0]\"neg\";0", 5, "5"},
  };
  for (const auto& c : cases) {
    std::string expected = c.text;
    // A row whose text is 1e306 expects the General rendering of the value itself, and a row with
    // <general> expects 1 followed by 300 zeros and ".00".
    if (expected == "1e306") expected = format_general_number(c.value);
    if (expected == "<general>") expected = "1" + std::string(300, '0') + ".00";
    EXPECT_EQ(shown(c.code, c.value), expected) << c.code << " with " << c.value;
  }
}

TEST(NumberFormatRender, NonFiniteValuesStayGeneral) {
  auto format = parse_number_format("0.00");
  ASSERT_TRUE(format);
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    auto result = format_number(*format, v);
    ASSERT_TRUE(std::holds_alternative<FormattedGeneral>(result));
  }
}

// select_text_section yields the text section applied to the string, an empty string for an empty
// fourth section, and nullopt when the format has no text section.
TEST(NumberFormatRender, TextSections) {
  struct Case {
    const char* code;
    std::optional<std::string> text;
  } cases[] = {
      {"0;0;0;(@)", "(abc)"},
      {"0;0;0;", ""},
      {"0.00", std::nullopt},
      {"\"Name: \"@", "Name: abc"},
  };
  for (const auto& c : cases) {
    auto format = parse_number_format(c.code);
    ASSERT_TRUE(format) << c.code;
    EXPECT_EQ(select_text_section(*format, "abc"), c.text) << c.code;
  }
}

// Rounding as the display rules define it, the long way: 15 significant digits through a
// conversion to text, then the digit string rounded half up to the places asked for.
std::string reference_rounding(double x, std::size_t decimals) {
  // With precision 14, scientific to_chars writes 15 significant digits, such as
  // 9.99500000000000e+00 for 9.995.
  char buffer[64];
  auto sci = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 14);
  const std::string text(buffer, sci.ptr);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // k is how many zeros to append when non-negative, or how many of the 15 digits to drop when
  // negative; for 9.995 with 2 decimals k = 2 + 0 - 14 = -12, so 3 digits are kept.
  const long long k = static_cast<long long>(decimals) + std::stoi(text.substr(e + 1)) - 14;
  std::string kept;
  // When 15 + k is negative every digit lies below the last place asked for, and kept stays empty,
  // as for 1e-20 with 2 decimals.
  if (k >= 0) {
    kept = digits + std::string(static_cast<std::size_t>(k), '0');
  } else if (15 + k >= 0) {
    kept = digits.substr(0, static_cast<std::size_t>(15 + k));
    // Index 15 + k is at most 14 here, so it is in range; the carry turns "999" into "000" and
    // then prepends 1, which gives "1000" and finally "10.00".
    if (digits[static_cast<std::size_t>(15 + k)] >= '5') {
      std::size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0) kept.insert(kept.begin(), '1');
      else ++kept[i - 1];
    }
  }
  // Leading zeros are removed so a value below one has an empty integer part, as
  // round_decimal_digits returns; the min keeps npos from reaching erase when the string is all
  // zeros or empty.
  kept.erase(0, std::min(kept.find_first_not_of('0'), kept.size()));
  // Pads with zeros so the last decimals characters can always be split off as the fraction.
  if (kept.size() < decimals) kept.insert(0, decimals - kept.size(), '0');
  return kept.substr(0, kept.size() - decimals) + "." + kept.substr(kept.size() - decimals);
}

TEST(NumberFormatRender, ShortcutsAgreeWithTheFifteenDigitRule) {
  // Values a sheet stores (short decimals) take shortcuts and others the long way; both must
  // give what rounding through 15 significant digits gives.
  std::mt19937_64 random(20240531);
  // The fixed values sit on edges: sums that are not exact, the 15-digit boundary near 1e15, the
  // smallest normal and subnormal doubles, and a value ending in 5 at the rounding place.
  std::vector<double> values = {0.1 + 0.2, 125003.25, 1e15 - 1, 1e15, 999999999999999.9, 0.000123, 1e-300,
                                2.2250738585072014e-308, 4.9e-324, 1.0 / 3, 45000.99999999, 9.995, 0.5, 1e22};
  // Each round adds a two-decimal value below 1,000,000 and a 53-bit integer scaled by a power of
  // two from 2^-80 to 2^39, which is exact in a double.
  for (int i = 0; i < 20000; ++i) {
    values.push_back(static_cast<double>(random() % 100000000) / 100);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 80));
  }
  for (double v : values) {
    // The sheet's General text must match the shared number text and put only a minus sign in
    // front for negative values.
    EXPECT_EQ(format_general_number(v), general_number_text(v)) << v;
    EXPECT_EQ(format_general_number(-v), "-" + general_number_text(v)) << v;
    for (std::size_t decimals : {0, 2, 5}) {
      auto r = round_decimal_digits(v, decimals);
      ASSERT_TRUE(r) << v;
      EXPECT_EQ(r->integer_digits + "." + r->fraction_digits, reference_rounding(v, decimals)) << v << " " << decimals;
    }
  }
}

// A short decimal is the value as an integer mantissa times ten to the minus scale, for example
// 125003.25 = 12500325 * 10^-2; values with no such short form, including zero and the smallest
// subnormal, give nullopt.
TEST(NumberFormatRender, ShortDecimals) {
  struct Case {
    double value;
    std::optional<ShortDecimal> decimal;
  } cases[] = {
      {125003.25, ShortDecimal{12500325, 2}}, {0.5, ShortDecimal{5, 1}},      {1000, ShortDecimal{1000, 0}},
      {0.1 + 0.2, std::nullopt},              {1.0 / 3, std::nullopt},       {1e15, std::nullopt},
      {0, std::nullopt},                      {4.9e-324, std::nullopt},      {0.000123, ShortDecimal{123, 6}},
  };
  for (const auto& c : cases) {
    auto decimal = short_decimal(c.value);
    ASSERT_EQ(decimal.has_value(), c.decimal.has_value()) << c.value;
    if (decimal) {
      EXPECT_EQ(decimal->mantissa, c.decimal->mantissa) << c.value;
      EXPECT_EQ(decimal->scale, c.decimal->scale) << c.value;
    }
  }
}

TEST(NumberFormatRender, RoundingAndDistribution) {
  auto r = round_decimal_digits(9.995, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->integer_digits + "." + r->fraction_digits, "10.00");  // 15 digits round half up
  // Negative input and 513 decimal places both yield no result.
  EXPECT_FALSE(round_decimal_digits(-1, 0));
  EXPECT_FALSE(round_decimal_digits(1, 513));
  auto tiny = round_decimal_digits(1e-20, 2);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->integer_digits, "");
  EXPECT_EQ(tiny->fraction_digits, "00");

  // Digits fill the placeholders from the right and the first placeholder takes every leftover
  // digit, so "12345" into #0 gives "1234" and "5". Placeholders with no digit left give "0" for
  // 0, a space for ? and nothing for #.
  EXPECT_EQ(distribute_digits("12345", {'#', '0'}), (std::vector<std::string>{"1234", "5"}));
  EXPECT_EQ(distribute_digits("5", {'0', '?', '#', '0'}), (std::vector<std::string>{"0", " ", "", "5"}));
  EXPECT_TRUE(distribute_digits("5", {}).empty());
}

}  // namespace
}  // namespace ondrel::formats::sheet
