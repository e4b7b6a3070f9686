#include "loader/partial_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/damaged_streams.h"

namespace pagewright::loader {
namespace {

using Kind = StreamFilter::Kind;
using testpdf::deflated;
using std::string_literals::operator""s;

std::string prose(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += "BT (Line " + std::to_string(i) + " of plain words and more words) Tj ET\n";
  return out;
}

struct Decoded {
  PartialDecode outcome;
  std::string data;
};

Decoded decode(const std::string& raw, std::vector<StreamFilter> filters, size_t cap = 1u << 20) {
  Decoded d;
  d.outcome = decode_until_damage(raw, filters, cap, d.data);
  return d;
}

StreamFilter only(Kind kind) {
  StreamFilter step;
  step.kind = kind;
  return step;
}

TEST(DecodeUntilDamage, WholeDataDecodesWhole) {
  const std::string text = prose(50);
  auto d = decode(deflated(text), {only(Kind::Flate)});
  EXPECT_EQ(d.outcome, PartialDecode::Whole);
  EXPECT_EQ(d.data, text);
}

// Each filter fails at the damage and gives what it decoded before it.
TEST(DecodeUntilDamage, ADamagedFilterGivesWhatDecodedBeforeTheDamage) {
  const std::string text = prose(200);
  // The example of LZW from the format's reference: "-----A---B".
  const std::string lzw = "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01"s;
  struct Case {
    const char* name;
    std::string raw;
    Kind kind;
    std::string decoded;
    PartialDecode outcome = PartialDecode::Damaged;
  } cases[] = {
      // Text a block follows that no inflater reads past: a byte wrong inside compressed text
      // mostly inflates on as other text.
      {"flate", testpdf::deflated_then_broken(text, "never read"), Kind::Flate, text},
      {"lzw", lzw, Kind::Lzw, "-----A---B", PartialDecode::Whole},
      {"lzw cut inside a code", lzw.substr(0, 4), Kind::Lzw, "---", PartialDecode::Whole},
      {"lzw with a code past the table", "\x80\x0B\x60\x5F\xFF"s, Kind::Lzw, "---"},
      {"hex", "48656C6C 6Fzz2121>", Kind::AsciiHex, "Hello"},
      {"ascii85", "87cURD]j7BEbo7vvv~>", Kind::Ascii85, "Hello wo"},
      {"run length", "\x04Hello\xFE!\x05" "cut"s, Kind::RunLength, "Hello!!!cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = decode(c.raw, {only(c.kind)});
    EXPECT_EQ(d.outcome, c.outcome);
    EXPECT_EQ(d.data, c.decoded);
  }
}

// A damaged code that copies from before the start of the data reads zeros there, as readers'
// inflaters do, and the rest decodes: here the copies reach into a preset dictionary the
// decoder never has.
TEST(DecodeUntilDamage, ACopyFromBeforeTheStartReadsZerosAndDecodingGoesOn) {
  const std::string dictionary = "the quick brown fox jumps over the lazy dog; ";
  const std::string text = "begin " + dictionary + "XYZ-123";
  auto d = decode(deflated(text, dictionary), {only(Kind::Flate)});
  ASSERT_EQ(d.data.size(), text.size());
  EXPECT_EQ(d.data.substr(0, 5), "begin");
  EXPECT_TRUE(d.data.ends_with("XYZ-123"));
  EXPECT_NE(d.data.find('\0'), std::string::npos);
}

TEST(DecodeUntilDamage, PredictorRowsBeforeTheDamageStand) {
  // Two rows of three columns under the PNG "Up" predictor, then a row whose tag is no tag.
  const std::string rows = "\x02\x01\x02\x03\x02\x01\x01\x01\x09\x07\x07\x07"s;
  StreamFilter step = only(Kind::Flate);
  step.predictor = 12;
  step.columns = 3;
  auto d = decode(deflated(rows), {step});
  EXPECT_EQ(d.outcome, PartialDecode::Damaged);
  EXPECT_EQ(d.data, "\x01\x02\x03\x02\x03\x04"s);
}

TEST(DecodeUntilDamage, FiltersChainInOrder) {
  const std::string text = prose(5);
  std::string hex;
  for (unsigned char c : deflated(text)) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", c);
    hex += pair;
  }
  auto d = decode(hex + ">", {only(Kind::AsciiHex), only(Kind::Flate)});
  EXPECT_EQ(d.outcome, PartialDecode::Whole);
  EXPECT_EQ(d.data, text);
}

TEST(DecodeUntilDamage, AStagePastTheCapIsOverCap) {
  auto d = decode(deflated(std::string(100'000, 'a')), {only(Kind::Flate)}, 10'000);
  EXPECT_EQ(d.outcome, PartialDecode::OverCap);
  EXPECT_TRUE(d.data.empty());
  EXPECT_EQ(decode(std::string(64, 'z'), {only(Kind::Ascii85)}, 100).outcome, PartialDecode::OverCap);
}

}  // namespace
}  // namespace pagewright::loader
