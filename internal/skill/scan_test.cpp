/*
 * Tests the loader's scan, the catalogue section, invocation expansion and the prompt-section
 * provider, each on a ScratchDir tree. They pin the walk order and which files become diagnostics,
 * in what order. They also cover links at the root and below it, the read limit, permission and
 * stat failures, and the rule that decides which of two same-named skills survives.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "skill/catalogue.h"
#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/section_provider.h"
#include "skill/test_tree.h"

namespace quillary::skill {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

std::vector<std::string> names_of(const std::vector<Skill>& skills) {
  std::vector<std::string> names;
  for (const Skill& s : skills) names.push_back(s.name);
  return names;
}

TEST(Scan, NoRootMeansNoSkills) {
  ScratchDir scratch;
  // An empty path, a missing folder and one below a missing folder all scan as empty, with no
  // diagnostics.
  for (const fs::path& dir : {fs::path(), scratch / "missing", scratch / "missing" / "deeper"}) {
    Loader loader(dir, {}, 0, {});
    auto scanned = loader.Scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_TRUE(scanned->skills.empty());
    EXPECT_TRUE(scanned->diagnostics.empty());
  }
}

TEST(Scan, FindsNestedSkillsInNameOrder) {
  ScratchDir root;
  root.write("SKILL.md", "root skill");
  // The frontmatter name replaces zeta, the root's own SKILL.md takes the root folder's name, and
  // the lower-case skill.md and notes.txt are ignored.
  root.write("zeta/SKILL.md", "---\nname: alpha\n---\n");
  root.write("beta/SKILL.md", "b");
  root.write("beta/inner/SKILL.md", "inner");
  root.write("beta/inner/resources/notes.txt", "not a skill");
  root.write("gamma/skill.md", "lower case is not a skill");
  Loader loader(root.path(), {}, 0, {});
  auto scanned = loader.Scan();
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(scanned->diagnostics.empty());
  std::string root_name = root.path().filename().string();
  // The root folder's name varies per run, so the expected list is sorted to match the order of
  // the result.
  std::vector<std::string> want = {"alpha", "beta", "inner", root_name};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_of(scanned->skills), want);
  for (const Skill& s : scanned->skills) {
    if (s.name == "inner") EXPECT_EQ(s.dir, (root.path() / "beta" / "inner").string());
    if (s.name == root_name) EXPECT_EQ(s.dir, root.path().string());
  }
}

TEST(Scan, SkipsBrokenFilesWithDiagnosticsAndKeepsTheRest) {
  ScratchDir root;
  root.write("good/SKILL.md", "fine");
  root.write("open/SKILL.md", "---\nname: open\nnever closed\n");
  root.write("elsewhere/target.md", "---\nname: linked\n---\n");
  fs::create_directories(root / "link");
  // Diagnostics follow walk order, so the link, the unclosed frontmatter and the FIFO come in the
  // name order of their folders.
  fs::create_symlink(root / "elsewhere" / "target.md", root / "link" / "SKILL.md");
  // The FIFO is made at the top and renamed into place; only the path of its diagnostic is
  // checked, not the message.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
  fs::create_directories(root / "pipe");
  fs::rename(root / "fifo", root / "pipe" / "SKILL.md");

  Loader loader(root.path(), {}, 0, {});
  auto scanned = loader.Scan();
  ASSERT_TRUE(scanned);
  EXPECT_EQ(names_of(scanned->skills), std::vector<std::string>{"good"});
  ASSERT_EQ(scanned->diagnostics.size(), 3u);
  EXPECT_EQ(scanned->diagnostics[0].path, (root / "link" / "SKILL.md").string());
  EXPECT_EQ(scanned->diagnostics[0].err.message(), "skill: invalid: SKILL.md is symlink");
  EXPECT_TRUE(is(scanned->diagnostics[0].err, Err::Invalid));
  EXPECT_EQ(scanned->diagnostics[1].path, (root / "open" / "SKILL.md").string());
  EXPECT_EQ(scanned->diagnostics[1].err.message(), "skill: invalid: frontmatter missing closing delimiter");
  EXPECT_EQ(scanned->diagnostics[2].path, (root / "pipe" / "SKILL.md").string());
}

TEST(Scan, DoesNotFollowLinkedFolders) {
  ScratchDir scratch;
  scratch.write("outside/secret/SKILL.md", "---\nname: secret\n---\n");
  fs::create_directories(scratch / "root");
  // The linked folder under the root is typed as a link and never entered, so the skill outside
  // stays unseen.
  fs::create_directory_symlink(scratch / "outside", scratch / "root" / "linked");
  Loader loader(scratch / "root", {}, 0, {});
  auto skills = loader.List();
  ASSERT_TRUE(skills);
  EXPECT_TRUE(skills->empty());
}

TEST(Scan, ReadsARootThatIsItselfALink) {
  ScratchDir scratch;
  scratch.write("real/a/SKILL.md", "a");
  fs::create_directory_symlink(scratch / "real", scratch / "root");
  Loader loader(scratch / "root", {}, 0, {});
  auto skills = loader.List();
  ASSERT_TRUE(skills);
  ASSERT_EQ(names_of(*skills), std::vector<std::string>{"a"});
  // The skill's dir keeps the path through the linked root, not the resolved one.
  EXPECT_EQ((*skills)[0].dir, (scratch / "root" / "a").string());
}

TEST(Scan, OversizedFileIsADiagnosticNotARead) {
  ScratchDir root;
  // With a write limit of 1024 the read limit is kMinReadLimitBytes, so a file one byte longer
  // becomes a file_too_large diagnostic.
  root.write("big/SKILL.md", std::string(kMinReadLimitBytes + 1, 'x'));
  root.write("small/SKILL.md", "ok");
  Loader loader(root.path(), {}, 1024, {});
  auto scanned = loader.Scan();
  ASSERT_TRUE(scanned);
  EXPECT_EQ(names_of(scanned->skills), std::vector<std::string>{"small"});
  ASSERT_EQ(scanned->diagnostics.size(), 1u);
  EXPECT_TRUE(scanned->diagnostics[0].err.is("file_too_large"));
}

// Whether a scan of `root` fails with a skill error and loads nothing, run as an ordinary user:
// root reads any folder, so as root the scan runs in a child that gives up its rights first.
bool scan_fails_unprivileged(const fs::path& root) {
  auto scan_fails = [&] {
    Loader loader(root, {}, 0, {});
    auto scanned = loader.Scan();
    // The scan must fail as a whole, with a skill-prefixed error, and Get must find nothing
    // either.
    return !scanned && scanned.error().message().starts_with("skill: ") && !loader.Get("a");
  };
  // An ordinary user runs the check directly.
  if (::geteuid() != 0) return scan_fails();
  constexpr uid_t kNobody = 65534;
  pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, because once the user ids are given up the process can no longer
    // change its group.
    bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(dropped && scan_fails() ? 0 : 1);
  }
  int status = 0;
  // True only when the child was created, exited normally and returned 0.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Scan, UnreadableFolderFailsTheScan) {
  ScratchDir root;
  root.write("a/SKILL.md", "a");
  root.write("locked/b/SKILL.md", "b");
  // The root stays readable and traversable for everyone, so the only obstacle is the locked
  // folder.
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "locked", fs::perms::none);
  bool failed = scan_fails_unprivileged(root.path());
  // The locked folder is opened again before the assertion, whatever the outcome.
  fs::permissions(root / "locked", fs::perms::owner_all);
  EXPECT_TRUE(failed);
}

TEST(Scan, RootBelowAFileFailsTheScan) {
  ScratchDir scratch;
  scratch.write("plain", "x");
  Loader loader(scratch / "plain" / "skills", {}, 0, {});
  auto scanned = loader.Scan();
  ASSERT_FALSE(scanned);
  // Stat of a root below a regular file fails with an error other than file-not-found, so the
  // whole scan fails; List fails too, and ExpandInvocation finds no skill.
  EXPECT_TRUE(scanned.error().message().starts_with("skill: stat ")) << scanned.error().message();
  EXPECT_FALSE(loader.List());
  EXPECT_EQ(loader.ExpandInvocation("/skill:x").skill, "");
}

TEST(Scan, DuplicateNamesKeepOneAndReportTheOther) {
  ScratchDir root;
  root.write("a/cite/SKILL.md", "---\nname: cite-check\nsource: local\n---\nlocal");
  root.write("b/cite/SKILL.md", "---\nname: cite-check\n---\nfrom elsewhere");
  root.write("c/x/SKILL.md", "---\nsource: local\n---\nfirst");
  root.write("d/x/SKILL.md", "---\nsource: local\n---\nsecond");
  Loader loader(root.path(), {}, 0, {});
  auto scanned = loader.Scan();
  ASSERT_TRUE(scanned);
  // cite-check keeps the non-local copy even though a/ comes first in the walk, while x keeps the
  // first local one in walk order.
  ASSERT_EQ(names_of(scanned->skills), (std::vector<std::string>{"cite-check", "x"}));
  EXPECT_EQ(scanned->skills[0].body, "from elsewhere");
  EXPECT_EQ(scanned->skills[0].source, "marketplace");
  EXPECT_EQ(scanned->skills[1].body, "first");
  ASSERT_EQ(scanned->diagnostics.size(), 2u);
  std::string kept = (root / "b" / "cite" / "SKILL.md").string();
  std::string dropped = (root / "a" / "cite" / "SKILL.md").string();
  EXPECT_EQ(scanned->diagnostics[0].path, dropped);
  // The dropped file's diagnostic names the kept file first and the dropped file second.
  EXPECT_EQ(scanned->diagnostics[0].err.message(), "技能名 \"cite-check\" 冲突:保留 " + kept + ",丢弃 " + dropped + "(不覆盖)");
  EXPECT_EQ(scanned->diagnostics[1].path, (root / "d" / "x" / "SKILL.md").string());
}

Skill catalogue_skill(std::string name, std::string description, std::string when, std::string tools, bool disabled = false) {
  Skill s;
  s.name = std::move(name);
  s.description = std::move(description);
  s.when_to_use = std::move(when);
  s.tools = std::move(tools);
  s.disable_model_invocation = disabled;
  return s;
}

TEST(Section, ListsTheSkillsTheModelMayInvoke) {
  EXPECT_EQ(Section({catalogue_skill("find-papers", "Search the library", "", "rag_search")}),
            "<available_skills>\n- find-papers: Search the library | tools: rag_search\n</available_skills>");
  // Disabled skills are left out; when_to_use takes the place of the description when it is set,
  // and an empty description still gives an entry.
  EXPECT_EQ(Section({catalogue_skill("a", "desc", "when asked", ""), catalogue_skill("b", "hidden", "", "", true),
                     catalogue_skill("c", "", "", "")}),
            "<available_skills>\n- a: when asked\n- c: \n</available_skills>");
  // With no skill the model may invoke, the section is empty.
  EXPECT_EQ(Section({catalogue_skill("b", "hidden", "", "", true)}), "");
  EXPECT_EQ(Section({}), "");
}

TEST(ExpandInvocation, ReplacesAKnownSkillInvocation) {
  ScratchDir root;
  root.write("paper-digest/SKILL.md", "---\ndisable-model-invocation: true\n---\n\nSummarise the paper.\n");
  Loader loader(root.path(), {}, 0, {});
  const std::string block =
      "<skill name=\"paper-digest\" location=\"paper-digest/SKILL.md\">\nReferences are relative to the skill directory.\n\n"
      "Summarise the paper.\n</skill>";
  struct Case {
    std::string message;
    std::string want_text;
    std::string want_skill;
  };
  // An invocation needs the exact prefix "/skill:" at the very start, the name right after the
  // colon, and spaces before any rest. Trailing whitespace is dropped and the rest follows a blank
  // line. A tab, a leading space, a capital letter or an unknown name leaves the text as it is.
  const Case cases[] = {
      {"/skill:paper-digest", block, "paper-digest"},
      {"/skill:paper-digest  focus on methods \n", block + "\n\nfocus on methods", "paper-digest"},
      {"/skill:paper-digest ", block, "paper-digest"},
      {"/skill:", "/skill:", ""},
      {"/skill: paper-digest", "/skill: paper-digest", ""},
      {" /skill:paper-digest", " /skill:paper-digest", ""},
      {"/Skill:paper-digest", "/Skill:paper-digest", ""},
      {"/skill:paper-digest\tnow", "/skill:paper-digest\tnow", ""},
      {"/skill:no-such-skill do this", "/skill:no-such-skill do this", ""},
      {"plain question", "plain question", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Invocation got = loader.ExpandInvocation(c.message);
    EXPECT_EQ(got.text, c.want_text);
    EXPECT_EQ(got.skill, c.want_skill);
  }
}

TEST(SkillsSection, EmptyWithoutSkillsAndTheCatalogueOtherwise) {
  // A null loader gives an empty section.
  EXPECT_EQ(SkillsSection(nullptr)().key, "");

  ScratchDir root;
  auto loader = std::make_shared<Loader>(root.path(), fs::path(), 0, std::chrono::nanoseconds(0));
  auto provider = SkillsSection(loader);
  prompt::Section none = provider();
  EXPECT_EQ(none.key, "");
  EXPECT_EQ(none.label, "");
  EXPECT_EQ(none.content, "");

  // Once any skill exists, the section has its key and label even when every skill is hidden; each
  // provider call scans again, so files written later appear.
  root.write("hidden/SKILL.md", "---\ndescription: d\ndisable-model-invocation: true\n---\n");
  prompt::Section hidden = provider();
  EXPECT_EQ(hidden.key, "skills");
  EXPECT_EQ(hidden.label, "技能");
  EXPECT_EQ(hidden.content, "");

  root.write("shown/SKILL.md", "---\ndescription: d\n---\n");
  EXPECT_EQ(provider().content, "<available_skills>\n- shown: d\n</available_skills>");
}

}  // namespace
}  // namespace quillary::skill
