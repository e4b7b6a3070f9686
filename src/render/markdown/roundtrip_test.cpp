// Renders documents whose text looks like Markdown syntax and reads the result back with
// pandoc's GFM reader: the text and the block structure must survive unchanged. Skipped when
// pandoc is not installed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "render/markdown/render.h"
#include "render/markdown/render_test_util.h"

namespace ondrel::render::markdown {
namespace {

using namespace testing;
using nlohmann::json;

// std::system returns 0 only when the command ran and exited with status 0; both output streams
// are discarded.
bool pandoc_available() { return std::system("pandoc --version >/dev/null 2>&1") == 0; }

// The markdown goes to a temporary file named after the process id, so concurrent test processes
// do not write to the same file, and pandoc's JSON tree of it is read back through a pipe.
json read_back(const std::string& markdown) {
  auto path = std::filesystem::temp_directory_path() / ("ondrel_roundtrip_" + std::to_string(::getpid()) + ".md");
  {
    std::ofstream out(path, std::ios::binary);
    out << markdown;
  }
  std::string command = "pandoc -f gfm -t json '" + path.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string output;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  std::filesystem::remove(path);
  // If pandoc fails and prints nothing, parsing the empty output throws, so the test fails instead
  // of comparing empty text.
  return json::parse(output);
}

// Plain text of pandoc inlines; raw HTML is marked so that it never equals document text.
void inline_text(const json& inlines, std::string& out) {
  for (const auto& i : inlines) {
    // In the pandoc tree, Code and Math hold [attributes or type, text] and Link and Image hold
    // [attributes, inlines, target], which is why index 1 is read for each of them.
    const std::string t = i.at("t");
    if (t == "Str") out += i.at("c").get<std::string>();
    else if (t == "Space" || t == "SoftBreak") out += ' ';
    else if (t == "LineBreak") out += '\n';
    else if (t == "Emph" || t == "Strong" || t == "Strikeout") inline_text(i.at("c"), out);
    else if (t == "Code") out += i.at("c")[1].get<std::string>();
    else if (t == "Link" || t == "Image") inline_text(i.at("c")[1], out);
    else if (t == "Math") out += "$" + i.at("c")[1].get<std::string>() + "$";
    else out += "<" + t + ">";
  }
}

std::string inlines_of(const json& inlines) {
  std::string out;
  inline_text(inlines, out);
  return out;
}

// Block kinds and texts, one line per block, nested content indented.
void describe(const json& blocks, const std::string& indent, std::string& out) {
  // Each block is reduced to one line in the same format that the tests build as their expected
  // text, so an unexpected block kind such as an ordered list shows up as a diff line.
  for (const auto& b : blocks) {
    const std::string t = b.at("t");
    if (t == "Para" || t == "Plain") {
      out += indent + "para: " + inlines_of(b.at("c")) + "\n";
    } else if (t == "Header") {
      // A Header holds [level, attributes, inlines].
      out += indent + "h" + std::to_string(b.at("c")[0].get<int>()) + ": " + inlines_of(b.at("c")[2]) + "\n";
    } else if (t == "BulletList") {
      for (const auto& item : b.at("c")) {
        out += indent + "item\n";
        describe(item, indent + "  ", out);
      }
    } else if (t == "Table") {
      // A table holds [attributes, caption, column specs, head, bodies, foot]; head[1] lists its
      // rows, each row is [attributes, cells], each cell keeps its blocks at index 4, and each
      // body keeps its ordinary rows at index 3.
      const auto& c = b.at("c");
      auto row_text = [&](const json& row) {
        std::string line = indent + "row:";
        for (const auto& cell : row[1]) {
          std::string text;
          for (const auto& blk : cell[4]) text += inlines_of(blk.at("c"));
          line += " [" + text + "]";
        }
        return line + "\n";
      };
      for (const auto& row : c[3][1]) out += row_text(row);
      for (const auto& body : c[4]) {
        for (const auto& row : body[3]) out += row_text(row);
      }
    } else if (t == "BlockQuote") {
      out += indent + "quote\n";
      describe(b.at("c"), indent + "  ", out);
    } else if (t == "CodeBlock") {
      out += indent + "code: " + b.at("c")[1].get<std::string>() + "\n";
    } else {
      // A thematic break comes out as "<HorizontalRule>", the line that the round-trip test
      // expects after each group.
      out += indent + "<" + t + ">\n";
    }
  }
}

// The text is placed both in the header row and in a body row, so it is checked in both positions;
// the other two cells hold fixed single letters.
model::Table two_by_two(const std::string& text) {
  model::Table t;
  t.grid = {{model::CellSlot::origin(cell("h")), model::CellSlot::origin(cell(text))},
            {model::CellSlot::origin(cell(text)), model::CellSlot::origin(cell("x"))}};
  t.header_rows = 1;
  return t;
}

TEST(PandocRoundTrip, SyntaxLookingTextStaysText) {
  if (!pandoc_available()) GTEST_SKIP() << "pandoc is not installed";
  const std::vector<std::string> texts = {
      "*a*",  "[x]",      "1.",        "# x",      "a|b",         "<b>",        "$5",      "$x$",
      "_x_",  "a_b_c",    "~~s~~",     "`c`",      "- item",      "+ x",        "> q",     "---",
      "===",  "AT&T;",    "&#169;",    "a\\b",     "1) x",        "![i](u)",    "[a](b)",  "***",
      "==",   "<!-- c -->", "a*b*c",   "x[y]z",    "2024. year",  "[^1]",       "a <b> c", "\\*",
      "#",    "* * *",    "__init__",  "<http://x>", "a ` b",     "``",         "|",       "~~~",
      // A form line of underscores, as a word processor's document holds one.
      "___",  "_ _ _",    "__________",
  };
  std::vector<Block> blocks;
  std::string expected;
  // Each text is written in seven forms: paragraph, level-2 heading, bullet item, bold run between
  // plain words, table cells, block quote, and a rule that closes the group.
  for (const auto& text : texts) {
    blocks.push_back(para(text));
    expected += "para: " + text + "\n";
    blocks.push_back(Block::heading(2, {testing::text(text)}));
    expected += "h2: " + text + "\n";
    blocks.push_back(list(model::ListMarker::bullet, 1, {item(text)}));
    expected += "item\n  para: " + text + "\n";
    blocks.push_back(para({testing::text("pre "), bold(text), testing::text(" post")}));
    // Strong is flattened by inline_text, so only the words are compared; markers the renderer
    // adds must not leak into the text.
    expected += "para: pre " + text + " post\n";
    blocks.push_back(Block::table(two_by_two(text)));
    expected += "row: [h] [" + text + "]\nrow: [" + text + "] [x]\n";
    blocks.push_back(Block::block_quote({para(text)}));
    expected += "quote\n  para: " + text + "\n";
    blocks.push_back(Block::rule());
    expected += "<HorizontalRule>\n";
  }
  // All groups are rendered into a single document so that pandoc runs once; the markdown is
  // printed when the comparison fails.
  std::string markdown = render_markdown(doc(std::move(blocks)));
  std::string actual;
  describe(read_back(markdown).at("blocks"), "", actual);
  EXPECT_EQ(actual, expected) << markdown;
}

TEST(PandocRoundTrip, CodeAndLinksKeepTheirText) {
  if (!pandoc_available()) GTEST_SKIP() << "pandoc is not installed";
  std::vector<Block> blocks;
  // Code spans contain a backtick and pipes, the link text contains brackets, and the relative
  // target contains a space and parentheses.
  blocks.push_back(para({code("a`b"), testing::text(" "), code("|x|")}));
  blocks.push_back(para({Inline::link({testing::text("t [1]")}, {model::LinkTarget::Kind::relative, "docs/a b(1).md"})}));
  // The code text contains fence lines, and the info string contains a backtick.
  blocks.push_back(Block::code_block("```\ninside\n```", "a`b"));
  model::Table t = two_by_two("x");
  // The lower-right cell gets a code span with a pipe, which must not split the table cell.
  t.grid[1][1] = model::CellSlot::origin(model::Cell{{para({code("a|b")})}, 1, 1});
  blocks.push_back(Block::table(t));
  std::string markdown = render_markdown(doc(std::move(blocks)));
  auto ast = read_back(markdown).at("blocks");
  std::string actual;
  describe(ast, "", actual);
  EXPECT_EQ(actual,
            "para: a`b |x|\npara: t [1]\ncode: ```\ninside\n```\nrow: [h] [x]\nrow: [x] [a|b]\n")
      << markdown;
  // ast[1] is the link's paragraph, and c[0] is the Link; its c[2][0] is the target, which must
  // come back exactly as given.
  EXPECT_EQ(ast[1]["c"][0]["c"][2][0], "docs/a b(1).md");
}

}  // namespace
}  // namespace ondrel::render::markdown
