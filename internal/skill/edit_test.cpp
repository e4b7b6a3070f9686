/*
 * Exercises the editing side of the store against real folders under a scratch directory. The
 * SkillStore fixture makes a managed loader over scratch/skills with a limit and retention of 0,
 * which the header says become 524288 bytes and 30 days. Tests that need another limit or no trash
 * build their own Loader over the same root. The cases cover creating, validation, name
 * collisions, the size limit, linked roots and folders, revision forms, merging into existing
 * frontmatter, cancellation, read-only sources, disabled writes and concurrent writers, and end
 * with the path helpers safeSkillFile and isWithin.
 */
#include <gtest/gtest.h>

#include <thread>

#include "skill/catalogue.h"
#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/paths.h"
#include "skill/rules.h"
#include "skill/test_tree.h"

namespace quillary::skill {
namespace {

namespace fs = std::filesystem;
using testing::local_skill;
using testing::read_text;
using testing::ScratchDir;

// A shared context that is never cancelled; the cancellation test derives its own context from it.
runtime::Context ctx;

// Every optional field is empty and the invocation flag is unset, so Create writes
// "disable-model-invocation: false".
Draft draft_of(std::string name, std::string description = "Digest a paper", std::string body = "Steps.") {
  return Draft{.name = std::move(name),
               .description = std::move(description),
               .when_to_use = "",
               .tools = "",
               .capability = "",
               .body = std::move(body),
               .disable_model_invocation = std::nullopt};
}

class SkillStore : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_ / "skills"; }
  fs::path file_of(const std::string& name) const { return root() / name / "SKILL.md"; }
  Loader& loader() { return *loader_; }

  ScratchDir scratch_;
  // Passing 0 for the limit and the retention exercises the defaults that NewManagedLoader
  // substitutes.
  std::shared_ptr<Loader> loader_ = NewManagedLoader(scratch_ / "skills", scratch_.path(), 0, 0);
};

TEST_F(SkillStore, CreateWritesALocalSkill) {
  Draft draft = draft_of("paper-digest");
  draft.when_to_use = "when a paper is named";
  auto detail = loader().Create(ctx, draft);
  ASSERT_TRUE(detail) << detail.error().message();
  std::string written = read_text(file_of("paper-digest"));
  // The expected text fixes the key order: name, description, when_to_use, source, then the flag.
  // Empty tools and capability are not written.
  EXPECT_EQ(written,
            "---\nname: paper-digest\ndescription: Digest a paper\nwhen_to_use: when a paper is named\nsource: local\n"
            "disable-model-invocation: false\n---\nSteps.\n");
  EXPECT_EQ(detail->skill.name, "paper-digest");
  EXPECT_EQ(detail->skill.source, "local");
  EXPECT_TRUE(detail->skill.source_marked);
  EXPECT_TRUE(detail->editable);
  EXPECT_TRUE(detail->deletable);
  EXPECT_EQ(detail->read_only_reason, "");
  // The revision is computed over the exact bytes on disk, so it must match the revision of the
  // file as read back.
  EXPECT_EQ(detail->revision, revision(written));
  EXPECT_EQ(detail->skill.dir, (root() / "paper-digest").string());

  // A second lookup through a fresh scan must describe the same skill with the same revision.
  auto again = loader().Detail(ctx, "paper-digest");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skill, detail->skill);
  EXPECT_EQ(again->revision, detail->revision);
}

TEST_F(SkillStore, CreateRefusesBadDrafts) {
  struct Case {
    Draft draft;
    std::string message;
  };
  // Copies the draft, applies one change to it and returns the copy, so each case changes a single
  // field.
  auto with = [](Draft d, auto edit) {
    edit(d);
    return d;
  };
  // Strings holding NUL are built with an explicit length so the NUL byte is not cut off. The name
  // cases cover upper case, underscores, doubled, leading and trailing hyphens, a path, a reserved
  // word, and lengths 0 and 65.
  const Case cases[] = {
      {draft_of("Paper"), "skill: invalid: name must be kebab-case"},
      {draft_of("paper_digest"), "skill: invalid: name must be kebab-case"},
      {draft_of("a--b"), "skill: invalid: name must be kebab-case"},
      {draft_of("-a"), "skill: invalid: name must be kebab-case"},
      {draft_of("a-"), "skill: invalid: name must be kebab-case"},
      {draft_of("../x"), "skill: invalid: name must be kebab-case"},
      {draft_of("rescan"), "skill: invalid: reserved name \"rescan\""},
      {draft_of(""), "skill: invalid: name must be 1-64 bytes"},
      {draft_of(std::string(65, 'a')), "skill: invalid: name must be 1-64 bytes"},
      {draft_of("x", "   "), "skill: invalid: description required"},
      {draft_of("x", "two\nlines"), "skill: invalid: description must be a single line"},
      {with(draft_of("x"), [](Draft& d) { d.when_to_use = "a\rb"; }), "skill: invalid: when_to_use must be a single line"},
      {with(draft_of("x"), [](Draft& d) { d.tools = "a\nb"; }), "skill: invalid: tools must be a single line"},
      {with(draft_of("x"), [](Draft& d) { d.capability = std::string("a\0b", 3); }),
       "skill: invalid: capability must be a single line"},
      {draft_of("x", "d", std::string("body\0", 5)), "skill: invalid: body contains NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto detail = loader().Create(ctx, c.draft);
    ASSERT_FALSE(detail);
    EXPECT_TRUE(is(detail.error(), Err::Invalid));
    EXPECT_EQ(detail.error().message(), c.message);
  }
  // Validation runs before mkdir, so no rejected draft leaves any entry in the root.
  EXPECT_TRUE(testing::entries_of(root()).empty());
  // 64 bytes is the accepted upper bound for a name, and only the body may span several lines.
  EXPECT_TRUE(loader().Create(ctx, draft_of(std::string(64, 'a'), "d", "multi\nline\nbody")));
}

// A folder, a plain file and a dangling link must each block the name.
TEST_F(SkillStore, CreateRefusesAnyExistingName) {
  fs::create_directories(root() / "empty-folder");
  scratch_.write("skills/a-file", "x");
  fs::create_symlink(scratch_ / "nowhere", root() / "dangling");
  for (const char* name : {"empty-folder", "a-file", "dangling"}) {
    auto detail = loader().Create(ctx, draft_of(name));
    ASSERT_FALSE(detail) << name;
    EXPECT_TRUE(is(detail.error(), Err::AlreadyExists));
    EXPECT_EQ(detail.error().message(), std::string("skill: already exists: ") + name);
  }
  // The existing file keeps its content.
  EXPECT_EQ(read_text(root() / "a-file"), "x");
  // The dangling link's target is not created, which shows Create did not follow the link.
  EXPECT_FALSE(fs::exists(scratch_ / "nowhere"));
}

TEST_F(SkillStore, CreateOverTheLimitLeavesNoFolder) {
  // A 40-byte limit is below the size of the rendered draft, so the write fails after mkdir and
  // the rollback must remove the folder.
  Loader small(root(), scratch_ / "trash", 40, std::chrono::hours(1));
  auto detail = small.Create(ctx, draft_of("big"));
  ASSERT_FALSE(detail);
  EXPECT_TRUE(is(detail.error(), Err::FileTooLarge));
  EXPECT_FALSE(fs::exists(root() / "big"));
}

TEST_F(SkillStore, CreateThroughALinkedRootMatchesTheListing) {
  fs::create_directories(scratch_ / "real");
  // The root itself is a link to "real". The reported dir must use the configured root path while
  // the file lands in "real".
  fs::create_directory_symlink(scratch_ / "real", root());
  auto detail = loader().Create(ctx, draft_of("linked"));
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_EQ(detail->skill.dir, (root() / "linked").string());
  EXPECT_TRUE(fs::exists(scratch_ / "real" / "linked" / "SKILL.md"));
}

TEST_F(SkillStore, UpdateChecksTheRevision) {
  auto created = loader().Create(ctx, draft_of("digest"));
  ASSERT_TRUE(created);
  std::string rev = created->revision;
  // The same revision in upper case must conflict, so the comparison is case sensitive.
  std::string upper = rev;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string given;
    std::optional<Err> want;
  };
  const Case cases[] = {
      {"", Err::RevisionRequired},
      {"   ", Err::RevisionRequired},
      {upper, Err::RevisionConflict},
      {"0" + rev.substr(1), Err::RevisionConflict},
  };
  for (const Case& c : cases) {
    auto updated = loader().Update(ctx, "digest", c.given, draft_of("digest", "changed"));
    ASSERT_FALSE(updated) << c.given;
    EXPECT_TRUE(is(updated.error(), *c.want)) << updated.error().message();
  }
  // None of the refused attempts changed the file.
  EXPECT_EQ(revision(read_text(file_of("digest"))), rev);

  // Each accepted form moves the revision on, so the next one is built from the new one.
  for (std::string form : {"%", "\"%\"", "W/\"%\"", " W/\"%\" "}) {
    // Puts the revision in place of "%". For example, rev "ab12" with W/"%" gives W/"ab12".
    std::string given = form.replace(form.find('%'), 1, rev);
    auto updated = loader().Update(ctx, "digest", given, draft_of("digest", "form " + given));
    ASSERT_TRUE(updated) << given << ": " << updated.error().message();
    EXPECT_NE(updated->revision, rev);
    rev = updated->revision;
  }
  // The revision from the create is stale after four updates.
  auto stale = loader().Update(ctx, "digest", created->revision, draft_of("digest"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "skill: revision conflict");
  EXPECT_EQ(revision(read_text(file_of("digest"))), rev);
}

TEST_F(SkillStore, UpdateRewritesFieldsAndKeepsOtherKeys) {
  // A hand-written file with a multi-line tools value, keys the program does not write, and the
  // flag already true.
  scratch_.write("skills/digest/SKILL.md",
                 local_skill("digest", "old", "tools: old\n  - indented\nlicense: MIT\nmetadata:\n  author: me\n"
                                              "disable-model-invocation: true\n"));
  std::string rev = revision(read_text(file_of("digest")));
  // An empty description is accepted by Update, unlike Create.
  Draft draft = draft_of("", "");
  draft.name = "digest";
  draft.body = "New body.";
  auto updated = loader().Update(ctx, "digest", rev, draft);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(read_text(file_of("digest")),
            "---\nname: digest\ndescription: \nsource: local\ndisable-model-invocation: true\n\nlicense: MIT\nmetadata:\n"
            "  author: me\n---\nNew body.\n");
  EXPECT_TRUE(updated->skill.disable_model_invocation);
  EXPECT_EQ(updated->skill.tools, "");

  // An explicit false overrides the stored true.
  draft.disable_model_invocation = false;
  updated = loader().Update(ctx, "digest", updated->revision, draft);
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->skill.disable_model_invocation);
}

TEST_F(SkillStore, UpdateRefusesARename) {
  ASSERT_TRUE(loader().Create(ctx, draft_of("digest")));
  auto rev = revision(read_text(file_of("digest")));
  auto updated = loader().Update(ctx, "digest", rev, draft_of("other"));
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "skill: invalid: rename is not supported");
  // With no rename involved, an unknown name reports NotFound with the name as its detail.
  auto missing = loader().Update(ctx, "nosuch", rev, draft_of("nosuch"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "skill: not found: nosuch");
}

TEST_F(SkillStore, UpdateAtTheSizeLimit) {
  scratch_.write("skills/digest/SKILL.md", local_skill("digest", "d"));
  std::string before = read_text(file_of("digest"));
  Draft draft = draft_of("digest", "d", "0123456789");
  // The exact bytes Update renders for this draft, used as the limit itself and as one byte below
  // it.
  auto rendered_size = static_cast<std::int64_t>(
      std::string("---\nname: digest\ndescription: d\nsource: local\ndisable-model-invocation: false\n---\n0123456789\n").size());

  Loader at_limit(root(), scratch_ / "trash", rendered_size, std::chrono::hours(1));
  Loader below(root(), scratch_ / "trash", rendered_size - 1, std::chrono::hours(1));
  auto refused = below.Update(ctx, "digest", revision(before), draft);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is(refused.error(), Err::FileTooLarge));
  // The detail reads "<rendered size> > <limit>".
  EXPECT_EQ(refused.error().message(), "skill: file too large: " + std::to_string(rendered_size) + " > " + std::to_string(rendered_size - 1));
  EXPECT_EQ(read_text(file_of("digest")), before);
  auto written = at_limit.Update(ctx, "digest", revision(before), draft);
  ASSERT_TRUE(written) << written.error().message();
  // At exactly the limit the write goes through and the file has that size.
  EXPECT_EQ(static_cast<std::int64_t>(read_text(file_of("digest")).size()), rendered_size);
}

TEST_F(SkillStore, CancelledUpdateLeavesTheFileAndNoTemporaryFile) {
  ASSERT_TRUE(loader().Create(ctx, draft_of("digest")));
  std::string before = read_text(file_of("digest"));
  // Cancelled before the call, so the update fails at its first cancellation check.
  runtime::Context cancelled = ctx.with_cancel();
  cancelled.cancel();
  auto updated = loader().Update(cancelled, "digest", revision(before), draft_of("digest", "new"));
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().is(runtime::kCanceledCode));
  EXPECT_EQ(read_text(file_of("digest")), before);
  // Only SKILL.md remains in the folder; no temporary file was left beside it.
  EXPECT_EQ(testing::entries_of(root() / "digest"), std::vector<std::string>{"SKILL.md"});
}

TEST_F(SkillStore, SetModelInvocationTogglesTheCatalogue) {
  ASSERT_TRUE(loader().Create(ctx, draft_of("digest")));
  // Section renders the catalogue text from the listing; it is empty when the only skill has model
  // invocation disabled.
  auto listed = [&] { return Section(*loader().List()); };
  EXPECT_NE(listed(), "");
  std::string rev = revision(read_text(file_of("digest")));
  auto off = loader().SetModelInvocation(ctx, "digest", rev, true);
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_TRUE(off->skill.disable_model_invocation);
  EXPECT_EQ(listed(), "");
  // Reusing the revision from before the toggle must conflict.
  auto stale = loader().SetModelInvocation(ctx, "digest", rev, false);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(is(stale.error(), Err::RevisionConflict));
  // The quoted form of the new revision is accepted.
  auto on = loader().SetModelInvocation(ctx, "digest", "\"" + off->revision + "\"", false);
  ASSERT_TRUE(on);
  EXPECT_NE(listed(), "");
}

TEST_F(SkillStore, SkillsFromElsewhereAreReadOnly) {
  struct Case {
    std::string folder;
    std::string content;
    std::string reason;
    Err err;
    std::string message;
  };
  const Case cases[] = {
      {"market", "---\nsource: marketplace\n---\nx", "source_managed", Err::SourceReadOnly,
       "skill: source read only: source_managed"},
      {"unmarked", "---\ndescription: d\n---\nx", "source_unmarked", Err::SourceReadOnly,
       "skill: source read only: source_unmarked"},
      {"bad-name", "---\nname: My Skill\nsource: local\n---\nx", "invalid_name", Err::Invalid, "skill: invalid: invalid_name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    scratch_.write("skills/" + c.folder + "/SKILL.md", c.content);
    // The "bad-name" folder's frontmatter names the skill "My Skill", so lookups must use that
    // name rather than the folder.
    std::string name = c.folder == "bad-name" ? "My Skill" : c.folder;
    auto detail = loader().Detail(ctx, name);
    ASSERT_TRUE(detail) << detail.error().message();
    EXPECT_FALSE(detail->editable);
    EXPECT_FALSE(detail->deletable);
    EXPECT_EQ(detail->read_only_reason, c.reason);
    std::string rev = detail->revision;
    auto updated = loader().Update(ctx, name, rev, draft_of(name));
    ASSERT_FALSE(updated);
    EXPECT_TRUE(is(updated.error(), c.err)) << updated.error().message();
    auto toggled = loader().SetModelInvocation(ctx, name, rev, true);
    ASSERT_FALSE(toggled);
    EXPECT_TRUE(is(toggled.error(), c.err));
    EXPECT_EQ(toggled.error().message(), c.message);
    // Delete is refused with the same kind, and the file below shows that none of the three calls
    // changed the content.
    auto deleted = loader().Delete(ctx, name, rev);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(is(deleted.error(), c.err));
    EXPECT_EQ(read_text(root() / c.folder / "SKILL.md"), c.content);
  }
}

TEST_F(SkillStore, WritesDisabledWithoutATrashOrLimit) {
  scratch_.write("skills/digest/SKILL.md", local_skill("digest", "d"));
  // One loader has no trash path and the other has a limit of 0; either one turns writes off.
  for (auto& disabled : {std::make_shared<Loader>(root(), fs::path(), 1000, std::chrono::hours(1)),
                         std::make_shared<Loader>(root(), scratch_ / "trash", 0, std::chrono::hours(1))}) {
    EXPECT_FALSE(disabled->WritesEnabled());
    auto detail = disabled->Detail(ctx, "digest");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->read_only_reason, "writes_disabled");
    auto created = disabled->Create(ctx, draft_of("other"));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "skill: writes disabled");
    EXPECT_TRUE(is(disabled->SetModelInvocation(ctx, "digest", detail->revision, true).error(), Err::WritesDisabled));
    // Delete with an empty revision, which skips the revision check, is still refused.
    EXPECT_TRUE(is(disabled->Delete(ctx, "digest", "").error(), Err::WritesDisabled));
  }
}

TEST_F(SkillStore, ConcurrentUpdatesFromOneRevisionLetOneWin) {
  ASSERT_TRUE(loader().Create(ctx, draft_of("digest")));
  std::string rev = revision(read_text(file_of("digest")));
  // Each slot starts as a failure, so a writer that never stored its result would show up as a
  // failure that is not a conflict.
  std::vector<runtime::Result<SkillDetail>> results(4, runtime::fail("not run"));
  {
    // The jthreads join when this block ends, before any result is read.
    std::vector<std::jthread> writers;
    for (size_t i = 0; i < results.size(); ++i) {
      writers.emplace_back([&, i] { results[i] = loader().Update(ctx, "digest", rev, draft_of("digest", "writer " + std::to_string(i))); });
    }
  }
  int wins = 0;
  for (const auto& r : results) {
    if (r) {
      ++wins;
    } else {
      EXPECT_TRUE(is(r.error(), Err::RevisionConflict)) << r.error().message();
    }
  }
  // Exactly one writer succeeds and every other writer gets RevisionConflict, because of the mutex
  // together with the revision check.
  EXPECT_EQ(wins, 1);
}

TEST_F(SkillStore, AFolderSwappedForALinkIsNotWrittenThrough) {
  ASSERT_TRUE(loader().Create(ctx, draft_of("digest")));
  std::string rev = revision(read_text(file_of("digest")));
  scratch_.write("outside/SKILL.md", read_text(file_of("digest")));
  // The folder is replaced by a link to an outside copy of the same file.
  fs::remove_all(root() / "digest");
  fs::create_directory_symlink(scratch_ / "outside", root() / "digest");
  auto updated = loader().Update(ctx, "digest", rev, draft_of("digest", "through the link"));
  ASSERT_FALSE(updated);
  // Update and Delete both report NotFound and leave the outside file in place.
  EXPECT_TRUE(is(updated.error(), Err::NotFound));
  EXPECT_TRUE(is(loader().Delete(ctx, "digest", "").error(), Err::NotFound));
  EXPECT_TRUE(fs::exists(scratch_ / "outside" / "SKILL.md"));
}

TEST(SafeSkillFile, RefusesPathsOutsideTheRootAndLinks) {
  ScratchDir scratch;
  fs::path root = scratch / "skills";
  scratch.write("skills/SKILL.md", "x");
  scratch.write("skills/ok/SKILL.md", "x");
  scratch.write("outside/x/SKILL.md", "x");
  fs::create_directory_symlink(scratch / "outside", root / "via-link");
  fs::create_directory_symlink(scratch / "skills" / "ok", root / "linked-dir");
  scratch.write("skills/file-link/real.md", "x");
  fs::create_symlink(root / "file-link" / "real.md", root / "file-link" / "SKILL.md");

  struct Case {
    fs::path dir;
    std::string message;  // empty: accepted
  };
  // The accepted cases are the root itself and a path whose ".." stays inside the root. A link to
  // a folder inside the root is still refused, as are paths outside the root, a link that escapes
  // it, and a SKILL.md that is itself a link.
  const Case cases[] = {
      {root / "ok", ""},
      {root, ""},
      {root / "ok" / ".." / "ok", ""},
      {scratch / "outside" / "x", "skill: invalid: skill path escapes root"},
      {root / ".." / "outside" / "x", "skill: invalid: skill path escapes root"},
      {root / "linked-dir", "skill: invalid: skill directory is symlink"},
      {root / "via-link" / "x", "skill: invalid: skill symlink escapes root"},
      {root / "file-link", "skill: invalid: SKILL.md is symlink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    Skill skill;
    skill.dir = c.dir.string();
    auto file = safeSkillFile(root, skill);
    if (c.message.empty()) {
      ASSERT_TRUE(file) << file.error().message();
      EXPECT_EQ(file->filename(), "SKILL.md");
    } else {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().message(), c.message);
    }
  }
}

// The judgement is made on the texts alone. A trailing slash is allowed, "..c" is an ordinary name
// rather than a parent step, "/a/bc" is not within "/a/b", a relative path is not within an
// absolute one, and "./" is ignored.
TEST(IsWithin, JudgesOnTheTextsAlone) {
  EXPECT_TRUE(isWithin("/a/b", "/a/b"));
  EXPECT_TRUE(isWithin("/a/b/", "/a/b/c"));
  EXPECT_TRUE(isWithin("/a/b", "/a/b/..c"));
  EXPECT_FALSE(isWithin("/a/b", "/a/bc"));
  EXPECT_FALSE(isWithin("/a/b", "/a/b/../c"));
  EXPECT_FALSE(isWithin("/a/b", "/a"));
  EXPECT_FALSE(isWithin("/a/b", "a/b/c"));
  EXPECT_TRUE(isWithin("a", "a/./b"));
}

}  // namespace
}  // namespace quillary::skill
