/*
 * Tests the SKILL.md reader through a Loader scan of scratch folders, and splitDocument,
 * renderDocument and setFrontmatterBool directly. Each table row carries a label passed to
 * SCOPED_TRACE, so a failing row names itself.
 */
#include "skill/document.h"

#include <gtest/gtest.h>

#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/test_tree.h"

namespace quillary::skill {
namespace {

using testing::ScratchDir;

// One scanned folder: its name, the SKILL.md text written into it and the Skill expected back.
struct ParseCase {
  const char* label;
  const char* folder;
  std::string content;
  Skill want;  // `dir` is filled in by the test
};

// A Skill with only name, body and source set; the source defaults to the unmarked "marketplace",
// which the rows expect when no source key is read.
Skill expect(std::string name, std::string body, std::string source = "marketplace", bool marked = false) {
  Skill s;
  s.name = std::move(name);
  s.body = std::move(body);
  s.source = std::move(source);
  s.source_marked = marked;
  return s;
}

// Applies a capture-free lambda, converted to the function pointer, to a copy, so a row can set
// extra fields inline.
Skill with(Skill s, void (*edit)(Skill&)) {
  edit(s);
  return s;
}

TEST(ParseSkillFile, FrontMatterVariants) {
  // Bodies are expected trimmed: "\n  Read the notes.\n\nThen act.\n\n" keeps only its inner blank
  // line. A non-empty name key wins over the folder name.
  const ParseCase cases[] = {
      {"no front matter is all body", "notes", "\n  Read the notes.\n\nThen act.\n\n", expect("notes", "Read the notes.\n\nThen act.")},
      {"name from front matter", "x", "---\nname: paper-digest\n---\nBody\n", expect("paper-digest", "Body")},
      {"empty name keeps the folder name", "x", "---\nname:\n---\nBody", expect("x", "Body")},
      {"empty name never replaces a name", "x", "---\nname: first\nname:   \n---\n", expect("first", "")},
      {"later lines win", "x", "---\ndescription: one\ndescription: two\n---\n",
       with(expect("x", ""), [](Skill& s) { s.description = "two"; })},
      {"quotes are stripped", "x", "---\ntools: 'rag_search, rag_read'\ndescription: \"Search the library\"\n---\n",
       with(expect("x", ""), [](Skill& s) {
         s.tools = "rag_search, rag_read";
         s.description = "Search the library";
       })},
      {"value keeps colons after the first", "x", "---\nwhen_to_use:  when: asked  \n---\n",
       with(expect("x", ""), [](Skill& s) { s.when_to_use = "when: asked"; })},
      {"opening line with a trailing space is body", "x", "--- \nname: other\n---\nBody", expect("x", "--- \nname: other\n---\nBody")},
      {"indented, comment and list lines are not read", "x", "---\n  name: other\n\tname: other\n# name: other\n- name: other\nno colon\n---\n",
       expect("x", "")},
      {"only exactly true disables", "x", "---\ndisable-model-invocation: True\n---\n", expect("x", "")},
      {"true disables", "x", "---\ndisable-model-invocation: \"true\"\n---\n",
       with(expect("x", ""), [](Skill& s) { s.disable_model_invocation = true; })},
      {"local source is marked", "x", "---\nsource: local\ncapability: read\n---\n",
       with(expect("x", "", "local", true), [](Skill& s) { s.capability = "read"; })},
      {"empty source is unmarked marketplace", "x", "---\nsource: local\nsource: ''\n---\n", expect("x", "")},
      {"keys are case sensitive and others ignored", "x", "---\nName: other\nlicense: MIT\n---\n", expect("x", "")},
      {"byte order mark and CRLF read like plain", "x",
       "\xEF\xBB\xBF---\r\nname: crlf\r\ndescription: d\r\n---\r\nline one\r\nline two\r\n",
       with(expect("crlf", "line one\nline two"), [](Skill& s) { s.description = "d"; })},
      {"lone CR ends lines too", "x", "---\rname: cr\r---\rBody\r", expect("cr", "Body")},
      {"empty front matter", "x", "---\n---\n  Body  ", expect("x", "Body")},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir root;
    root.write(std::filesystem::path(c.folder) / "SKILL.md", c.content);
    // The other Loader arguments are left empty or zero; each row expects exactly one skill and no
    // diagnostics.
    Loader loader(root.path(), {}, 0, {});
    auto scanned = loader.Scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_TRUE(scanned->diagnostics.empty());
    ASSERT_EQ(scanned->skills.size(), 1u);
    Skill want = c.want;
    // dir is set here because the scratch root differs on each run.
    want.dir = (root.path() / c.folder).string();
    EXPECT_EQ(scanned->skills[0], want);
  }
}

TEST(SplitDocument, UnclosedFrontMatterIsInvalid) {
  // Each text opens front matter without an exact closing line: a lone "---", one followed only by
  // a line end, a body with no closing line, and a padded "--- ".
  for (std::string_view doc : {"---", "---\n", "---\nname: x\nbody", "---\nname: x\n--- \n"}) {
    auto split = splitDocument(doc);
    ASSERT_FALSE(split) << doc;
    EXPECT_TRUE(is(split.error(), Err::Invalid));
    EXPECT_EQ(split.error().message(), "skill: invalid: frontmatter missing closing delimiter");
  }
}

TEST(SplitDocument, ClosingLineEndsFrontMatterAndStartsBody) {
  // The blank line inside the front matter is kept, the line end after the closing line is
  // dropped, and the later "---" is plain body text.
  auto split = splitDocument("---\na: 1\n\nb: 2\n---\n\nbody\n---\nmore");
  ASSERT_TRUE(split);
  EXPECT_TRUE(split->has_frontmatter);
  EXPECT_EQ(split->frontmatter, "a: 1\n\nb: 2");
  EXPECT_EQ(split->body, "\nbody\n---\nmore");
}

TEST(RenderDocument, NewDocumentHasTheWrittenKeysInOrder) {
  Draft draft{.name = "paper-digest",
              .description = "  Digest a paper ",
              .when_to_use = "",
              .tools = " rag_search ",
              .capability = "",
              .body = "Step one.\nStep two.\n\n\n",
              .disable_model_invocation = std::nullopt};
  // Blank optional fields are omitted, description and tools are trimmed, trailing body newlines
  // collapse to one, and an absent flag is written as false.
  auto doc = renderDocument(std::nullopt, draft);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            "---\nname: paper-digest\ndescription: Digest a paper\ntools: rag_search\nsource: local\n"
            "disable-model-invocation: false\n---\nStep one.\nStep two.\n");

  // An empty description still writes its key, and an all-newline body leaves nothing after the
  // closing line.
  draft.body = "\n\n";
  draft.description = "";
  draft.disable_model_invocation = true;
  doc = renderDocument(std::nullopt, draft);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc, "---\nname: paper-digest\ndescription: \ntools: rag_search\nsource: local\ndisable-model-invocation: true\n---\n");
}

TEST(RenderDocument, OtherKeysSurviveBelowTheWrittenOnes) {
  // tools is a written key, so its indented list line goes with it; the comment and indented lines
  // under metadata stay with it, and the comment before any key is kept.
  std::string previous =
      "---\n# leading comment\nname: x\ntools: old\n  - indented under tools\nlicense: MIT\nmetadata:\n  author: me\n"
      "  # note\nsource: local\n---\nold body\n";
  Draft draft{.name = "x", .description = "new", .when_to_use = "", .tools = "", .capability = "", .body = "new body",
              .disable_model_invocation = std::nullopt};
  auto doc = renderDocument(std::string_view(previous), draft);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            "---\nname: x\ndescription: new\nsource: local\ndisable-model-invocation: false\n\n"
            "# leading comment\nlicense: MIT\nmetadata:\n  author: me\n  # note\n---\nnew body\n");
}

TEST(RenderDocument, RefusesAPreviousDocumentItCannotSplit) {
  Draft draft{.name = "x", .description = "d", .when_to_use = "", .tools = "", .capability = "", .body = "",
              .disable_model_invocation = std::nullopt};
  // The previous text opens front matter but never closes it, so the render fails with Invalid
  // instead of dropping its keys.
  auto doc = renderDocument(std::string_view("---\nname: x\n"), draft);
  ASSERT_FALSE(doc);
  EXPECT_TRUE(is(doc.error(), Err::Invalid));
}

struct ToggleCase {
  const char* label;
  std::string input;
  bool value;
  std::string want;
};

TEST(SetFrontmatterBool, EditsOnlyTheKeyLines) {
  // In the CRLF row the inserted line takes "\r\n" because the document contains one; in the
  // padded row "--- " is an ordinary front matter line, so the key goes before the real closing
  // line.
  const ToggleCase cases[] = {
      {"appends the missing key, keeping BOM and CRLF", "\xEF\xBB\xBF---\r\nname: x\r\nsource: local\r\n---\r\nbody\r\n", true,
       "\xEF\xBB\xBF---\r\nname: x\r\nsource: local\r\ndisable-model-invocation: true\r\n---\r\nbody\r\n"},
      {"replaces every line of the key", "---\ndisable-model-invocation: true\nname: x\ndisable-model-invocation: maybe\n---\nb",
       false, "---\ndisable-model-invocation: false\nname: x\ndisable-model-invocation: false\n---\nb"},
      {"leaves indented lines under the key", "---\ndisable-model-invocation:\n  - stray\n---\n", true,
       "---\ndisable-model-invocation: true\n  - stray\n---\n"},
      {"empty front matter", "---\n---\nbody", false, "---\ndisable-model-invocation: false\n---\nbody"},
      {"closing line without a line end", "---\nname: x\n---", true, "---\nname: x\ndisable-model-invocation: true\n---"},
      {"no front matter gets one in front", "just body\n", true, "---\ndisable-model-invocation: true\n---\njust body\n"},
      {"a single line gets one in front", "---", false, "---\ndisable-model-invocation: false\n---\n---"},
      // "--- " is no delimiter when the file is read, so it must not end the front matter here.
      {"padded dashes stay inside the front matter", "---\nsource: local\n--- \nlicense: MIT\n---\nbody\n", true,
       "---\nsource: local\n--- \nlicense: MIT\ndisable-model-invocation: true\n---\nbody\n"},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = setFrontmatterBool(c.input, "disable-model-invocation", c.value);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, c.want);
  }
}

TEST(SetFrontmatterBool, EditPreservesWhatTheReaderSees) {
  // Splitting before and after the edit must give the same body and, apart from the flag, the same
  // parsed keys, so a boundary moved at "--- " would show.
  std::string input = "---\nname: keep\nsource: local\n--- \nlicense: MIT\n---\nthe body\n";
  auto out = setFrontmatterBool(input, "disable-model-invocation", true);
  ASSERT_TRUE(out);
  auto before = splitDocument(input);
  auto after = splitDocument(*out);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->body, after->body);
  Skill a, b;
  parseFrontmatter(before->frontmatter, a);
  parseFrontmatter(after->frontmatter, b);
  // Only the flag differs, so it is reset on the edited copy before comparing.
  b.disable_model_invocation = false;
  EXPECT_EQ(a, b);
}

TEST(SetFrontmatterBool, UnclosedFrontMatterFails) {
  // Front matter is opened but no exact "---" line follows, so the edit fails with the reader's
  // message.
  auto out = setFrontmatterBool("---\nname: x\nbody\n", "disable-model-invocation", true);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "skill: invalid: frontmatter missing closing delimiter");
}

}  // namespace
}  // namespace quillary::skill
