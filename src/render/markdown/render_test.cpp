/*
 * Tests of whole-document Markdown output: block joining, per-block rendering, list separation and
 * markers, tables, notes with their numbering, the line helpers, and deep nesting. Most tests
 * build blocks with the shared test helpers, render them through render_markdown and compare the
 * complete output string. The note-chain test calls note_order directly with a chain long enough
 * that a recursive walk would be at risk. The last test builds quotes past max_render_nesting and
 * checks that the output flattens.
 */
#include "render/markdown/render.h"

#include <gtest/gtest.h>

#include "render/markdown/flat_text.h"
#include "render/markdown/render_test_util.h"
#include "shared/core/log.h"

namespace ondrel::render::markdown {
namespace {

using namespace testing;
using model::ListMarker;

// Renders the blocks as a document, with optional notes.
std::string render(std::vector<Block> blocks, std::vector<model::Note> notes = {}) {
  return render_markdown(doc(std::move(blocks), std::move(notes)));
}

// An empty document and a paragraph with no inlines both give an empty string. Otherwise blocks
// are joined by one blank line and the output ends in a newline.
TEST(RenderDocument, JoinsBlocksWithBlankLines) {
  EXPECT_EQ(render({}), "");
  EXPECT_EQ(render({para(std::vector<Inline>{})}), "");
  EXPECT_EQ(render({para("Hello")}), "Hello\n");
  EXPECT_EQ(render({para("a"), para("b")}), "a\n\nb\n");
  EXPECT_EQ(render({Block::heading(2, {text("Title")}), para("Text")}), "## Title\n\nText\n");
}

// Two lists of one kind in a row would read back as a single list, so an empty HTML comment is
// written between them. Numbered lists with equal starts are separated the same way.
TEST(RenderDocument, AdjacentListsOfOneKindStayApart) {
  auto bullets = [] { return list(ListMarker::bullet, 1, {item(std::vector<Block>{para("a")})}); };
  auto numbers = [](std::uint64_t start) { return list(ListMarker::decimal, start, {item(std::vector<Block>{para("n")})}); };
  EXPECT_EQ(render({bullets(), bullets()}), "- a\n\n<!-- -->\n\n- a\n");
  EXPECT_EQ(render({numbers(1), numbers(1)}), "1. n\n\n<!-- -->\n\n1. n\n");
  // A bullet list and a numbered list cannot join; neither can lists with a block between.
  EXPECT_EQ(render({bullets(), numbers(1)}), "- a\n\n1. n\n");
  EXPECT_EQ(render({bullets(), para("p"), bullets()}), "- a\n\np\n\n- a\n");
  // Inside a block quote the same rule holds.
  EXPECT_EQ(render({Block::block_quote({bullets(), bullets()})}), "> - a\n>\n> <!-- -->\n>\n> - a\n");
}

TEST(RenderBlocks, OneBlockEach) {
  struct Case {
    const char* name;
    Block block;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"blank heading", Block::heading(1, {text("  ")}), ""});
  // Levels outside 1..6 go to the nearest bound: 0 gives one hash, 9 gives six.
  cases.push_back({"level 0", Block::heading(0, {text("x")}), "# x\n"});
  cases.push_back({"level 9", Block::heading(9, {text("x")}), "###### x\n"});
  // The trailing '#' is escaped because, after a space, it would read as a closing sequence and be
  // dropped from the heading text.
  cases.push_back({"heading closing hashes kept", Block::heading(1, {text("Item #")}), "# Item \\#\n"});
  cases.push_back({"trailing hard break", para({text("a"), Inline::line_break()}), "a\n"});
  cases.push_back({"hard break", para({text("a"), Inline::line_break(), text("b")}), "a\\\nb\n"});
  cases.push_back({"escaped backslash", para("a\\"), "a\\\\\n"});
  // Leading spaces are trimmed so the paragraph does not turn into indented code.
  cases.push_back({"indent not code", para("    x"), "x\n"});
  cases.push_back({"decimal from 3", list(ListMarker::decimal, 3, {item("a"), item("b")}), "3. a\n4. b\n"});
  // Non-decimal markers become bullet items with the computed label as text: lower alpha from 1
  // gives a. and b., and upper roman from 4 gives IV.
  cases.push_back({"lower alpha", list(ListMarker::lower_alpha, 1, {item("x"), item("y")}), "- a. x\n- b. y\n"});
  cases.push_back({"upper roman", list(ListMarker::upper_roman, 4, {item("x")}), "- IV. x\n"});
  cases.push_back({"two paragraphs loose",
                   list(ListMarker::bullet, 1, {item(std::vector<Block>{para("p"), para("q")})}), "- p\n\n  q\n"});
  cases.push_back({"nested",
                   list(ListMarker::bullet, 1,
                        {item(std::vector<Block>{para("a"), list(ListMarker::bullet, 1, {item("b")})})}),
                   "- a\n\n  - b\n"});
  // Behind "- " a label is the item's own text: continuation lines start two columns in, so
  // nested lists and paragraphs stay what they are instead of becoming indented code.
  cases.push_back({"roman item nests at its content column",
                   list(ListMarker::upper_roman, 4,
                        {item(std::vector<Block>{para("x"), list(ListMarker::decimal, 1, {item("a"), item("b")})})}),
                   "- IV. x\n\n  1. a\n  2. b\n"});
  cases.push_back({"lettered item's second paragraph",
                   list(ListMarker::lower_alpha, 1, {item(std::vector<Block>{para("p"), para("q")})}),
                   "- a. p\n\n  q\n"});
  cases.push_back({"empty item", list(ListMarker::bullet, 1, {item(std::vector<Block>{})}), "- \n"});
  // The marker "10. " is four columns wide, so the second paragraph indents by four.
  cases.push_back({"ten indents by four",
                   list(ListMarker::decimal, 10, {item(std::vector<Block>{para("a"), para("b")})}), "10. a\n\n    b\n"});
  cases.push_back({"quote", Block::block_quote({para("a"), para("b")}), "> a\n>\n> b\n"});
  // The fence outgrows the backtick run in the content: three inside gives four outside.
  cases.push_back({"fence grows", Block::code_block("a```b"), "````\na```b\n````\n"});
  cases.push_back({"trailing newlines", Block::code_block("x\n\n"), "```\nx\n```\n"});
  cases.push_back({"lang", Block::code_block("x", "rust"), "```rust\nx\n```\n"});
  // An info string holding a backtick or newline is dropped rather than escaped.
  cases.push_back({"lang with backtick dropped", Block::code_block("x", "a`b"), "```\nx\n```\n"});
  cases.push_back({"lang with newline dropped", Block::code_block("x", "a\n# b"), "```\nx\n```\n"});
  cases.push_back({"empty code", Block::code_block(""), "```\n\n```\n"});
  cases.push_back({"rule", Block::rule(), "---\n"});
  // A bare '$' gets a backslash and an already escaped one is left alone. With "a\\$b" the two
  // backslashes are an escaped backslash, so the '$' still gets a third.
  cases.push_back({"math", Block::math("a$b"), "$$\na\\$b\n$$\n"});
  cases.push_back({"math escaped", Block::math("a\\$b"), "$$\na\\$b\n$$\n"});
  cases.push_back({"math double backslash", Block::math("a\\\\$b"), "$$\na\\\\\\$b\n$$\n"});
  cases.push_back({"blank math", Block::math("  "), ""});
  // Each case is the sole block of its own document.
  for (auto& c : cases) {
    std::vector<Block> blocks;
    blocks.push_back(std::move(c.block));
    EXPECT_EQ(render(std::move(blocks)), c.expected) << c.name;
  }
}

// An item's marker_label replaces the computed marker and is written after "- ", escaped as a line
// start. '+' would open a nested list, so it gets a backslash, while "1-a)" and "3.1." need none.
// Nested content indents two columns.
TEST(RenderBlocks, MarkerLabelsAreEscapedAsLineStarts) {
  model::List l{ListMarker::decimal, 1, {item("x")}};
  l.items[0].marker_label = "1-a)";
  EXPECT_EQ(render({Block::list(std::move(l))}), "- 1-a) x\n");
  model::List bullet{ListMarker::bullet, 1, {item("x")}};
  bullet.items[0].marker_label = "+";
  EXPECT_EQ(render({Block::list(std::move(bullet))}), "- \\+ x\n");
  model::List dotted{ListMarker::decimal, 1,
                     {item(std::vector<Block>{para("x"), list(ListMarker::bullet, 1, {item("y")})})}};
  dotted.items[0].marker_label = "3.1.";
  EXPECT_EQ(render({Block::list(std::move(dotted))}), "- 3.1. x\n\n  - y\n");
}

// A one-cell layout table renders as the cell's content, or nothing when the cell is empty. A data
// table with the same grid becomes a pipe table with a blank header row.
TEST(RenderBlocks, SingleCellLayoutTableIsItsContent) {
  model::Table layout;
  layout.kind = model::TableKind::layout;
  layout.grid = {{model::CellSlot::origin(cell("inside"))}};
  EXPECT_EQ(render({Block::table(layout)}), "inside\n");
  model::Table empty = layout;
  empty.grid = {{model::CellSlot::origin(cell(""))}};
  EXPECT_EQ(render({Block::table(empty)}), "");
  model::Table data = layout;
  data.kind = model::TableKind::data;
  EXPECT_EQ(render({Block::table(data)}), "|  |\n| --- |\n| inside |\n");
}

// Builds a footnote with the given id and blocks.
model::Note note(std::string id, std::vector<Block> blocks) {
  return model::Note{std::move(id), model::NoteKind::footnote, std::move(blocks)};
}

// x is referenced first and gets 1. y, referenced inside x, gets 2, and later references reuse
// those numbers. z is never referenced and gets 3 at the end. The blank note gets no number and
// its reference renders nothing.
TEST(RenderNotes, NumberedInReferenceOrder) {
  std::vector<model::Note> notes;
  notes.push_back(note("y", {para("why")}));
  notes.push_back(note("x", {para({text("ex"), Inline::note_ref("y")})}));
  notes.push_back(note("z", {para("unreferenced")}));
  notes.push_back(note("blank", {para(" ")}));
  auto out = render({para({text("a"), Inline::note_ref("x"), text(" b"), Inline::note_ref("y"),
                           Inline::note_ref("x"), Inline::note_ref("blank")})},
                    std::move(notes));
  EXPECT_EQ(out, "a[^1] b[^2][^1]\n\n[^1]: ex[^2]\n\n[^2]: why\n\n[^3]: unreferenced\n");
}

// The second note with id "n" is dropped with a log record. A note's later paragraphs indent four
// spaces under its definition.
TEST(RenderNotes, MultiParagraphAndDuplicates) {
  log::ScopedCapture capture;
  std::vector<model::Note> notes;
  notes.push_back(note("n", {para("first"), para("second")}));
  notes.push_back(note("n", {para("again")}));
  auto out = render({para({text("t"), Inline::note_ref("n")})}, std::move(notes));
  EXPECT_EQ(out, "t[^1]\n\n[^1]: first\n\n    second\n");
  bool logged = false;
  for (const auto& r : capture.records()) {
    logged = logged || r.message == "duplicate note id n dropped from output";
  }
  EXPECT_TRUE(logged);
}

// Each note references the next, so the walk nests 100000 notes deep; the explicit stack handles
// it, and the order follows the chain.
TEST(RenderNotes, LongChainOfNotesDoesNotRecurse) {
  constexpr int depth = 100000;
  std::vector<model::Note> notes;
  for (int i = 0; i < depth; ++i) {
    std::vector<Inline> content{text("n")};
    if (i + 1 < depth) content.push_back(Inline::note_ref(std::to_string(i + 1)));
    notes.push_back(note(std::to_string(i), {para(std::move(content))}));
  }
  auto order = note_order(doc({para({Inline::note_ref("0")})}, std::move(notes)));
  ASSERT_EQ(order.size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(order[0], "0");
  EXPECT_EQ(order[depth - 1], std::to_string(depth - 1));
}

// quote_lines writes a bare '>' for an empty line and nothing for empty text. paragraph_text trims
// edge spaces and drops hard breaks at the end, including a lone backslash, but keeps breaks
// between text lines.
TEST(RenderLines, QuoteAndParagraphLines) {
  EXPECT_EQ(quote_lines("a\n\nb"), (std::vector<std::string>{"> a", ">", "> b"}));
  EXPECT_EQ(quote_lines(""), std::vector<std::string>{});
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(paragraph_text("  foo  "), "foo");
  EXPECT_EQ(paragraph_text("bar\\\nbaz"), "bar\\\nbaz");
  EXPECT_EQ(paragraph_text("\\"), "");
  EXPECT_EQ(paragraph_text("a\\\n\\\n"), "a");
  EXPECT_EQ(paragraph_text("a\\\n\\\nb"), "a\\\n\\\nb");
}

}  // namespace
}  // namespace ondrel::render::markdown

namespace ondrel::render::markdown {
namespace {

using namespace testing;

// Wraps a paragraph in depth block quotes, the innermost applied first.
Block nested_quotes(int depth, std::string core) {
  Block block = para(std::move(core));
  for (int i = 0; i < depth; ++i) {
    std::vector<Block> inner;
    inner.push_back(std::move(block));
    block = Block::block_quote(std::move(inner));
  }
  return block;
}

// Quote levels up to max_render_nesting each get a '>'. Deeper levels add no markers and their
// content is rendered flat, while the core's '#' is still escaped.
TEST(RenderNesting, DeepContainersRenderFlatInsteadOfRecursing) {
  std::vector<Block> shallow;
  shallow.push_back(nested_quotes(2, "x"));
  EXPECT_EQ(render_markdown(doc(std::move(shallow))), "> > x\n");

  std::vector<Block> deep;
  // Deep enough to pass the limit; the model's own destructor still recurses, so no deeper.
  deep.push_back(nested_quotes(2000, "# core"));
  std::string out = render_markdown(doc(std::move(deep)));
  std::string prefix;
  // Builds ">" followed by " >" for each further level, the marker run of max_render_nesting
  // nested quotes.
  for (int i = 0; i < max_render_nesting; ++i) prefix += i ? " >" : ">";
  EXPECT_EQ(out, prefix + " \\# core\n");
}

}  // namespace
}  // namespace ondrel::render::markdown
