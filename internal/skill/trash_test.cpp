/*
 * Tests deleting skills into the trash, cleaning expired entries, the trash stamp format and
 * moveTree's copy fallback. The SkillTrash fixture puts skills under "skills" and trash under
 * "data/skill-trash" in a fresh scratch folder. Its loader runs on a fake clock fixed at
 * 2025-03-01 14:22:33 plus 7 ns, so every delete in a test gets the same stamp. touch sets folder
 * times so that cleanup can be judged both by the stamp in a name and by the modification time.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "skill/errors.h"
#include "skill/loader.h"
#include "skill/move_tree.h"
#include "skill/rules.h"
#include "skill/test_tree.h"
#include "skill/trash_time.h"

namespace quillary::skill {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using testing::entries_of;
using testing::local_skill;
using testing::read_text;
using testing::ScratchDir;

// A plain context shared by the tests; the cancellation test derives its own from it.
runtime::Context ctx;

// Builds a UTC time point from calendar fields, since sys_days counts days in UTC.
chr::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
  return chr::sys_days(chr::year(y) / mo / d) + chr::hours(h) + chr::minutes(mi) + chr::seconds(s) + chr::nanoseconds(ns);
}

class SkillTrash : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_ / "skills"; }
  fs::path trash() const { return scratch_ / "data" / "skill-trash"; }

  // Sets a folder's modification time.
  static void touch(const fs::path& path, chr::system_clock::time_point at) {
    // Splits the time into whole seconds and the remaining nanoseconds; the fixture's time gives
    // tv_nsec 7.
    auto since = at.time_since_epoch();
    auto secs = chr::duration_cast<chr::seconds>(since);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = secs.count();
    times[0].tv_nsec = times[1].tv_nsec = chr::duration_cast<chr::nanoseconds>(since - secs).count();
    // Sets both access and modification times; AT_SYMLINK_NOFOLLOW would change a link itself
    // rather than its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  ScratchDir scratch_;
  runtime::FakeClock clock_{utc(2025, 3, 1, 14, 22, 33, 7)};
  std::shared_ptr<Loader> loader_ = NewManagedLoader(scratch_ / "skills", scratch_.path(), 0, 30, clock_);
};

// Deletes by skill name while the folder has another name. Resources and a nested skill move with
// the folder, and List then finds neither skill.
TEST_F(SkillTrash, DeleteMovesTheFolderUnderATimedName) {
  scratch_.write("skills/folder/SKILL.md", local_skill("paper-digest", "d"));
  scratch_.write("skills/folder/refs/notes.txt", "resource");
  scratch_.write("skills/folder/inner/SKILL.md", local_skill("inner", "d"));
  auto entry = loader_->Delete(ctx, "paper-digest", "");
  ASSERT_TRUE(entry) << entry.error().message();
  // The stamp is the fake clock's time, padded to nine fraction digits.
  EXPECT_EQ(*entry, trash() / "20250301T142233.000000007Z-paper-digest");
  EXPECT_EQ(read_text(*entry / "refs" / "notes.txt"), "resource");
  EXPECT_TRUE(fs::exists(*entry / "inner" / "SKILL.md"));
  EXPECT_FALSE(fs::exists(root() / "folder"));
  EXPECT_TRUE(loader_->List()->empty());
}

// Each round recreates the same skill and deletes it at the same fake instant, so the names gain
// "-2" and then "-3".
TEST_F(SkillTrash, DeleteTakesNumberedNamesWhenTaken) {
  for (const char* want : {"20250301T142233.000000007Z-digest", "20250301T142233.000000007Z-digest-2",
                           "20250301T142233.000000007Z-digest-3"}) {
    scratch_.write("skills/digest/SKILL.md", local_skill("digest", "d"));
    auto entry = loader_->Delete(ctx, "digest", "");
    ASSERT_TRUE(entry) << entry.error().message();
    EXPECT_EQ(entry->filename(), want);
  }
}

TEST_F(SkillTrash, DeleteChecksAGivenRevision) {
  scratch_.write("skills/digest/SKILL.md", local_skill("digest", "d"));
  std::string rev = revision(read_text(root() / "digest" / "SKILL.md"));
  // A revision that does not match fails with a conflict and leaves the folder in place and the
  // trash empty.
  auto stale = loader_->Delete(ctx, "digest", "W/\"" + std::string(64, '0') + "\"");
  ASSERT_FALSE(stale);
  EXPECT_TRUE(is(stale.error(), Err::RevisionConflict));
  EXPECT_TRUE(fs::exists(root() / "digest" / "SKILL.md"));
  EXPECT_TRUE(entries_of(trash()).empty());
  // The current revision wrapped in quotes is accepted.
  EXPECT_TRUE(loader_->Delete(ctx, "digest", "\"" + rev + "\""));
  EXPECT_FALSE(fs::exists(root() / "digest"));
}

TEST_F(SkillTrash, CleanupRemovesOnlyExpiredFolders) {
  auto now = utc(2025, 4, 1, 0, 0, 0);
  // The boundary lies 30 days before now, and the table below is judged against it.
  auto boundary = now - chr::hours(24 * 30);
  auto recent = now - chr::hours(1);
  auto ancient = utc(2020, 1, 1, 0, 0, 0);
  struct Entry {
    std::string name;
    chr::system_clock::time_point mtime;
    bool kept;
  };
  // These cases show the stamp in a name wins over the modification time. "at-boundary" is stamped
  // exactly at the cutoff and is kept despite an ancient mtime, while "just-older" is stamped 1 ns
  // earlier and goes despite a recent one. Names without a valid stamp fall back to mtime.
  // "bad-month" and "nodash" have ancient times and go, while "short-fraction" and "nodash-recent"
  // have recent times and stay. Year one clamps to the clock minimum and goes.
  const Entry entries[] = {
      {formatTrashTimestamp(boundary) + "-at-boundary", ancient, true},
      {formatTrashTimestamp(boundary - chr::nanoseconds(1)) + "-just-older", recent, false},
      {formatTrashTimestamp(recent) + "-recent", ancient, true},
      {"nodash", ancient, false},
      {"nodash-recent", recent, true},
      {"20251301T000000.000000000Z-bad-month", ancient, false},
      {"20250301T142233.00000007Z-short-fraction", recent, true},
      {"00010101T000000.000000000Z-year-one", recent, false},
  };
  for (const Entry& e : entries) {
    scratch_.write("data/skill-trash/" + e.name + "/SKILL.md", "x");
    touch(trash() / e.name, e.mtime);
  }
  // A plain file and a directory symlink survive, because only real folders are removed.
  scratch_.write("data/skill-trash/old-plain-file", "x");
  touch(trash() / "old-plain-file", ancient);
  fs::create_directory_symlink(scratch_ / "skills", trash() / "linked");

  ASSERT_TRUE(loader_->CleanupTrash(ctx, now));
  std::vector<std::string> want = {"linked", "old-plain-file"};
  for (const Entry& e : entries) {
    if (e.kept) want.push_back(e.name);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries_of(trash()), want);
}

TEST_F(SkillTrash, CleanupWithoutTrashOrWritesDoesNothing) {
  // A missing trash folder is a success, and cleanup does not create it.
  EXPECT_TRUE(loader_->CleanupTrash(ctx, utc(2030, 1, 1, 0, 0, 0)));
  EXPECT_FALSE(fs::exists(trash()));

  scratch_.write("data/skill-trash/nodash/x", "x");
  touch(trash() / "nodash", utc(2000, 1, 1, 0, 0, 0));
  // Neither this loader nor the zero-retention one below removes the old "nodash" entry.
  Loader disabled(root(), trash(), 0, chr::hours(1));
  EXPECT_TRUE(disabled.CleanupTrash(ctx, utc(2030, 1, 1, 0, 0, 0)));
  Loader no_retention(root(), trash(), 100, chr::nanoseconds(0));
  EXPECT_TRUE(no_retention.CleanupTrash(ctx, utc(2030, 1, 1, 0, 0, 0)));
  EXPECT_EQ(entries_of(trash()), std::vector<std::string>{"nodash"});

  // An already cancelled context fails before touching any entry.
  runtime::Context cancelled = ctx.with_cancel();
  cancelled.cancel();
  auto result = loader_->CleanupTrash(cancelled, utc(2030, 1, 1, 0, 0, 0));
  ASSERT_FALSE(result);
  EXPECT_EQ(entries_of(trash()), std::vector<std::string>{"nodash"});
}

// The bad cases are, in order: no dash, February 30, hour 24, minute 60, a space for "T", a
// non-digit, ten fraction digits, and a stamp not at the start.
TEST(TrashTime, FormatAndParse) {
  EXPECT_EQ(formatTrashTimestamp(utc(2025, 3, 1, 14, 22, 33, 7)), "20250301T142233.000000007Z");
  EXPECT_EQ(formatTrashTimestamp(utc(1999, 12, 31, 23, 59, 59, 999999999)), "19991231T235959.999999999Z");
  EXPECT_EQ(trashTimestamp("20250301T142233.000000007Z-paper-digest"), utc(2025, 3, 1, 14, 22, 33, 7));
  EXPECT_EQ(trashTimestamp("20250301T142233.000000007Z-"), utc(2025, 3, 1, 14, 22, 33, 7));
  for (const char* bad : {"20250301T142233.000000007Z", "20250230T000000.000000000Z-x", "20250301T240000.000000000Z-x",
                          "20250301T236000.000000000Z-x", "20250301 142233.000000007Z-x", "2025030xT142233.000000007Z-x",
                          "20250301T142233.0000000070Z-x", "x-20250301T142233.000000007Z"}) {
    EXPECT_FALSE(trashTimestamp(bad)) << bad;
  }
  // Stamps outside the clock's range clamp to its minimum or maximum instead of failing.
  EXPECT_EQ(trashTimestamp("00010101T000000.000000000Z-x"), chr::system_clock::time_point::min());
  EXPECT_EQ(trashTimestamp("99991231T000000.000000000Z-x"), chr::system_clock::time_point::max());
}

// The copy path must keep file modes and binary bytes, and must copy links as links with their
// target text unchanged.
TEST(MoveTree, CopiesAcrossWhenRenameFails) {
  ScratchDir scratch;
  fs::path from = scratch / "skill";
  scratch.write("skill/SKILL.md", "doc");
  scratch.write("skill/b/deep/data.bin", std::string("\0\1\2", 3));
  fs::permissions(from / "SKILL.md", static_cast<fs::perms>(0600));
  // The link's target is never followed, only recorded and copied.
  fs::create_symlink("../../etc/passwd", from / "b" / "link");
  // The missing parent makes the rename fail, as a move to another file system would.
  fs::path to = scratch / "missing" / "parent" / "entry";
  ASSERT_TRUE(moveTree(ctx, from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_text(to / "SKILL.md"), "doc");
  EXPECT_EQ(fs::status(to / "SKILL.md").permissions() & fs::perms::mask, static_cast<fs::perms>(0600));
  EXPECT_EQ(read_text(to / "b" / "deep" / "data.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(fs::is_symlink(to / "b" / "link"));
  EXPECT_EQ(fs::read_symlink(to / "b" / "link"), "../../etc/passwd");
}

// A fifo cannot be copied, so the copy fails, and the source must survive with no partial target
// left behind.
TEST(MoveTree, FailedCopyLeavesTheSourceAndNoPartialCopy) {
  ScratchDir scratch;
  fs::path from = scratch / "skill";
  scratch.write("skill/SKILL.md", "doc");
  ASSERT_EQ(::mkfifo((from / "z-pipe").c_str(), 0644), 0);
  fs::path to = scratch / "missing" / "entry";
  auto moved = moveTree(ctx, from, to);
  ASSERT_FALSE(moved);
  EXPECT_EQ(read_text(from / "SKILL.md"), "doc");
  EXPECT_FALSE(fs::exists(to));

  // Something already at the target is never copied into or cleaned away.
  scratch.write("taken/keep.txt", "mine");
  // An occupied target makes the move fail without writing into or removing what is there.
  ASSERT_FALSE(moveTree(ctx, from, scratch / "taken"));
  EXPECT_EQ(read_text(scratch / "taken" / "keep.txt"), "mine");
  EXPECT_TRUE(fs::exists(from / "SKILL.md"));
}

}  // namespace
}  // namespace quillary::skill
