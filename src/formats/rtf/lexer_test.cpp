#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/rtf/lexer.h"

namespace ondrel::formats::rtf {
namespace {

// A compact spelling of the token stream: W:name[:param], S:c, H:xx, T:c, B:payload, {, }.
std::vector<std::string> tokens(std::string_view input) {
  std::vector<std::string> out;
  RtfLexer lexer{input, 0};
  while (auto token = rtf_next_token(lexer)) {
    switch (token->kind) {
      case RtfTokenKind::group_open: out.push_back("{"); break;
      case RtfTokenKind::group_close: out.push_back("}"); break;
      case RtfTokenKind::control_word:
        out.push_back("W:" + std::string(token->name) + (token->parameter ? ":" + std::to_string(*token->parameter) : ""));
        break;
      case RtfTokenKind::control_symbol: out.push_back(std::string("S:") + static_cast<char>(token->byte)); break;
      case RtfTokenKind::hex_byte: out.push_back("H:" + std::to_string(token->byte)); break;
      case RtfTokenKind::text_byte: out.push_back(std::string("T:") + static_cast<char>(token->byte)); break;
      case RtfTokenKind::binary: out.push_back("B:" + std::string(token->name)); break;
    }
    EXPECT_LE(lexer.position, input.size());
  }
  return out;
}

using Tokens = std::vector<std::string>;

TEST(RtfLexer, TokenStreams) {
  struct Case {
    std::string_view input;
    Tokens expected;
  };
  const Case cases[] = {
      {"\\b0\\b", {"W:b:0", "W:b"}},
      {"\\u-3913?", {"W:u:-3913", "T:?"}},
      {"\\fs-x", {"W:fs", "T:-", "T:x"}},
      {"\\par  x", {"W:par", "T: ", "T:x"}},
      {"\\par\r\nx", {"W:par", "T:x"}},
      {"a\\\nb", {"T:a", "W:par", "T:b"}},
      {"\\'4", {}},
      {"\\'zz", {"T:'", "T:z", "T:z"}},
      {"\\'e9\\'C4", {"H:233", "H:196"}},
      {"\\bin5 abcdefg", {"B:abcde", "T:f", "T:g"}},
      {"\\bin-3 x", {"B:", "T:x"}},
      {"\\bin x", {"B:", "T:x"}},
      {"\\bin99 {\\}", {"B:{\\}"}},
      {"\\x12345678901234567890 y", {"W:x", "T:y"}},
      {"\\x99999999999", {"W:x:2147483647"}},
      {"\\x-99999999999", {"W:x:-2147483648"}},
      {"{\\*\\~}\\", {"{", "S:*", "S:~", "}"}},
      {std::string_view("\0\r\nx", 4), {"T:x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.input;
}

TEST(RtfLexer, DestinationGroups) {
  EXPECT_EQ(find_destination_groups("{\\rtf1{\\fonttbl{\\f0 A;}}{\\*\\fonttbl B}}", "fonttbl"),
            (std::vector<std::string_view>{"{\\f0 A;}", "B"}));
  // A group of the same name inside a found one is part of it; a later one anywhere is found.
  EXPECT_EQ(find_destination_groups("{\\x a{\\x b}}{{\\x c}}", "x"), (std::vector<std::string_view>{"a{\\x b}", "c"}));
  // Only the first word of a group counts; an unclosed group gives nothing; case matters.
  EXPECT_TRUE(find_destination_groups("{\\b\\x a}{\\X b}{\\x open", "x").empty());
  // Stray closing braces never push the depth below zero.
  EXPECT_EQ(find_destination_groups("}}{\\x a}", "x"), (std::vector<std::string_view>{"a"}));
  // Line breaks before the closing brace do not leak into the view end.
  EXPECT_EQ(find_destination_groups("{\\x a\r\n}", "x"), (std::vector<std::string_view>{"a\r\n"}));
}

}  // namespace
}  // namespace ondrel::formats::rtf
