// Checking a target for the data folder, moving the folder within one file system and across
// two, and every failure leaving the program on its old folder with nothing at the target.

#include "cmd/quillary/data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>

#include "logfile/statelog.h"
#include "statepath/statepath.h"

namespace quillary::cmd {
namespace {
namespace fs = std::filesystem;

// Creates parent folders so fixtures can sit at any depth; binary mode keeps the byte counts
// exact.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file; a missing file yields an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps an environment variable for the test and puts it back afterwards.
class ScopedEnv {
 public:
  // Remembers the previous value, if any; a nullopt value unsets the variable for the test.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Restores the remembered value, or unsets the variable when there was none.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Two random numbers in the name keep repeated or parallel runs from sharing a folder.
fs::path uniqueDir(const fs::path& base) {
  std::random_device rd;
  return base / ("data-dir-test-" + std::to_string(rd()) + std::to_string(rd()));
}

class DataDirTest : public ::testing::Test {
 protected:
  // Four files hold secrets, plus sessions, retrieval data, uploads and staging; their sizes add
  // up to the 997 bytes checked below.
  void SetUp() override {
    fs::create_directories(base_);
    write(cur() / "config" / "settings.toml", "[llm]\n");
    write(cur() / "config" / "settings.json", "{\"rag_database\":{\"api_key\":\"relay-key\"}}");
    // The name carries the "settings.toml.invalid-" prefix that removeSecrets scans for.
    write(cur() / "config" / "settings.toml.invalid-20240101-000000", "api_key = \"old\"\n");
    write(cur() / "data" / "cloud_session.json", "{\"token\":\"t\"}");
    write(cur() / "sessions" / "s1" / "session.jsonl", "{\"role\":\"user\"}\n");
    write(cur() / "data" / "rag" / "index.bin", std::string(700, 'r'));
    write(cur() / "data" / "uploads" / "p.pdf", std::string(200, 'u'));
    // Staging must be swept, never moved; expectMovedData checks it is absent at the target.
    write(cur() / "update" / "staging" / "app" / "quillary", "staged");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
    // A folder on the second file system lives outside base_ and is removed separately.
    if (other_) fs::remove_all(*other_, ec);
  }
  fs::path cur() const { return base_ / "cur"; }
  // With HOME pointing under base_, this is where the tests expect the state-root pointer file.
  fs::path pointer() const { return base_ / "home" / ".quillary" / "state_root"; }
  // A folder on another file system than the temporary folder, when there is one.
  std::optional<fs::path> otherVolume() {
    // /dev/shm counts only when it lies on another device than the temporary folder; otherwise the
    // cross-file-system tests skip.
    if (!fs::is_directory("/dev/shm") || sameDevice(base_, "/dev/shm")) return std::nullopt;
    other_ = uniqueDir("/dev/shm");
    return other_;
  }
  // Checks that the old folder is unchanged after a failed move.
  void expectCurrentIntact() {
    EXPECT_EQ(read(cur() / "config" / "settings.toml"), "[llm]\n");
    EXPECT_EQ(read(cur() / "data" / "rag" / "index.bin"), std::string(700, 'r'));
    EXPECT_EQ(read(cur() / "sessions" / "s1" / "session.jsonl"), "{\"role\":\"user\"}\n");
  }
  // After a copy to another disk: the old folder keeps its data, but no key or token.
  void expectCurrentKeptWithoutSecrets() {
    EXPECT_EQ(read(cur() / "data" / "rag" / "index.bin"), std::string(700, 'r'));
    EXPECT_EQ(read(cur() / "sessions" / "s1" / "session.jsonl"), "{\"role\":\"user\"}\n");
    for (const char* secret : {"config/settings.toml", "config/settings.json", "config/settings.toml.invalid-20240101-000000",
                               "data/cloud_session.json"}) {
      EXPECT_FALSE(fs::exists(cur() / secret)) << secret;
    }
  }
  void expectMovedData(const fs::path& target) {
    EXPECT_EQ(read(target / "config" / "settings.json"), "{\"rag_database\":{\"api_key\":\"relay-key\"}}");
    EXPECT_EQ(read(target / "data" / "cloud_session.json"), "{\"token\":\"t\"}");
    EXPECT_EQ(read(target / "config" / "settings.toml"), "[llm]\n");
    EXPECT_EQ(read(target / "data" / "rag" / "index.bin"), std::string(700, 'r'));
    EXPECT_EQ(read(target / "data" / "uploads" / "p.pdf"), std::string(200, 'u'));
    // Staging is swept before the move, so none of it appears at the target.
    EXPECT_FALSE(fs::exists(target / "update" / "staging"));
  }

  // Declared before home_, so it is initialised first and home_ can build HOME from it; HOME is
  // put back when the fixture is destroyed.
  fs::path base_ = uniqueDir(fs::temp_directory_path());
  std::optional<fs::path> other_;
  ScopedEnv home_{"HOME", (base_ / "home").string()};
  int before_ = 0;
  int failure_ = 0;
  // These count the callbacks that migrateStateRoot runs.
  std::function<void()> before = [this] { ++before_; };
  std::function<void()> failure = [this] { ++failure_; };
};

TEST_F(DataDirTest, ValidationRefusesUnfitTargetsInOrder) {
  write(base_ / "file", "x");
  write(base_ / "full" / ".hidden", "");
  fs::create_directories(base_ / "empty");
  struct Case {
    std::string target;
    // The target text given to validation.
    std::string error;  // empty: accepted
  } cases[] = {
      {"", "目标路径为空"},
      {"relative/dir", "目标须为绝对路径,如 D:\\Solvantis-Data"},
      {cur().string() + "/", "目标与当前数据目录相同"},
      {(base_ / "x" / ".." / "cur").string(), "目标与当前数据目录相同"},
      {(cur() / "inner").string(), "目标不能位于当前数据目录内部"},
      {base_.string(), "目标不能包含当前数据目录"},
      {(base_ / "file").string(), "目标已存在且不是目录"},
      {(base_ / "full").string(), "目标目录非空(迁移要求空目录,防混入旧数据)"},
      {(base_ / "file" / "sub").string(), "目标目录不可创建: Not a directory"},
      {(base_ / "empty").string(), ""},
      {(base_ / "new" / "deep").string(), ""},
  };
  // Each case fails at the first check it breaks, so the expected message names that check;
  // base_/file/sub passes the existence check and fails only at creation.
  for (const auto& c : cases) {
    // A nullopt free-space figure skips the space check, isolating the other rules.
    auto r = validateStateTarget(cur(), c.target, 0, {.freeBytes = [](const fs::path&) { return std::nullopt; }});
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.target << ": " << r.error().message();
      EXPECT_TRUE(fs::is_directory(c.target));
      // The write probe must be removed, or a later migration would find the target non-empty.
      EXPECT_TRUE(fs::is_empty(c.target)) << "the write probe is left behind";
    } else {
      ASSERT_FALSE(r.has_value()) << c.target;
      EXPECT_EQ(r.error().message(), c.error) << c.target;
    }
  }
}

TEST_F(DataDirTest, FreeSpaceMustCoverTheDataAndTheMargin) {
  const std::uint64_t data = dirSize(cur());
  // The fixture files: settings.toml 6, settings.toml.invalid 16, index.bin 700, p.pdf 200,
  // staging 6, settings.json 40, session.jsonl 16 and cloud_session.json 13, for 997 bytes.
  ASSERT_EQ(data, 6u + 16u + 700u + 200u + 6u + 40u + 16u + 13u);
  struct Case {
    std::int64_t margin;
    std::uint64_t free;
    std::string error;
  } cases[] = {
      {0, data + (512ull << 20), ""},
      {0, data + (512ull << 20) - 1, "目标盘空间不足:剩余 512.0MB,需 512.0MB(数据 1.0KB + 余量 512.0MB)"},
      {-5, data + (512ull << 20) - 1, "目标盘空间不足:剩余 512.0MB,需 512.0MB(数据 1.0KB + 余量 512.0MB)"},
      {2048, data + 2048, ""},
      {2048, data + 2047, "目标盘空间不足:剩余 3.0KB,需 3.0KB(数据 1.0KB + 余量 2.0KB)"},
  };
  // Margin 0 or -5 uses 512 MiB, so 997 + 512 MiB passes and one byte less fails; margin 2048
  // needs 3045, so 3044 fails.
  for (const auto& c : cases) {
    auto r = validateStateTarget(cur(), (base_ / "target").string(), c.margin,
                                 {.freeBytes = [&](const fs::path&) { return std::optional(c.free); }});
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.free << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.free;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(DataDirTest, AMoveWithinOneFileSystemRenamesAndPoints) {
  auto log = logfile::openStateLog(cur(), "app.log");
  ASSERT_TRUE(log.has_value());
  fs::path target = base_ / "moved";
  // The trailing slash is cleaned away, so the pointer holds the target without it.
  auto r = migrateStateRoot(cur(), target.string() + "/", 0, before, failure,
                            {.freeBytes = [](const fs::path&) { return std::nullopt; }});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  expectMovedData(target);
  // A rename leaves nothing at the old path.
  EXPECT_FALSE(fs::exists(cur()));
  EXPECT_EQ(read(pointer()), target.string());
  // `before` runs once and `failure` never on a successful move.
  EXPECT_EQ(before_, 1);
  EXPECT_EQ(failure_, 0);
  // The logs stay closed until the restart.
  EXPECT_EQ((*log)->fd(), -1);
}

TEST_F(DataDirTest, AMoveToAnotherFileSystemCopiesVerifiesAndKeepsTheSource) {
  auto other = otherVolume();
  if (!other) GTEST_SKIP() << "no second file system";
  fs::path target = *other / "data";
  // The settings hold API keys and the sessions personal text: owner-only, and so they stay.
  fs::permissions(cur(), fs::perms::owner_all);
  fs::permissions(cur() / "config" / "settings.toml", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(cur() / "sessions", fs::perms::owner_all);
  fs::permissions(cur() / "sessions" / "s1" / "session.jsonl", fs::perms::owner_read | fs::perms::owner_write);
  auto r = migrateStateRoot(cur(), target.string(), 0, before, failure,
                            {.freeBytes = [](const fs::path&) { return std::nullopt; }});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  expectMovedData(target);
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(target), fs::perms::owner_all);
  EXPECT_EQ(mode(target / "config" / "settings.toml"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(target / "sessions"), fs::perms::owner_all);
  EXPECT_EQ(mode(target / "sessions" / "s1" / "session.jsonl"), fs::perms::owner_read | fs::perms::owner_write);
  // A file with default permissions keeps the same mode as its source.
  EXPECT_EQ(mode(target / "data" / "rag" / "index.bin"), mode(cur() / "data" / "rag" / "index.bin"));
  expectCurrentKeptWithoutSecrets();
  EXPECT_EQ(read(pointer()), target.string());
  EXPECT_EQ(before_, 1);
  EXPECT_EQ(failure_, 0);
}

// One device can be reached through two mounts; a rename between them fails with EXDEV and the
// move falls back to the verified copy.
TEST_F(DataDirTest, ARenameRefusedAcrossMountsFallsBackToTheCopy) {
  auto other = otherVolume();
  if (!other) GTEST_SKIP() << "no second file system";
  fs::path target = *other / "data";
  int fails = 0;
  auto count = [&](runtime::Error e) {
    ++fails;
    return e;
  };
  // The target is on another device, so the rename in migrateSameVolume fails with EXDEV.
  fs::create_directories(target);  // as validation leaves it
  int waits = 0;
  auto r = migrateSameVolume(cur(), target, count, {.wait = [&](auto) { ++waits; }});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  expectMovedData(target);
  expectCurrentKeptWithoutSecrets();
  EXPECT_EQ(read(pointer()), target.string());
  EXPECT_EQ(fails, 0);
  // The cross-device error goes straight to the copy path, with no fail call and no pause between
  // rename attempts.
  EXPECT_EQ(waits, 0);
}

TEST_F(DataDirTest, AFailedPointerWithinOneFileSystemMovesTheFolderBack) {
  auto log = logfile::openStateLog(cur(), "app.log");
  ASSERT_TRUE(log.has_value());
  fs::path target = base_ / "moved";
  // The rename succeeds and the pointer hook fails, which forces the rename back.
  auto r = migrateStateRoot(cur(), target.string(), 0, before, failure,
                            {.freeBytes = [](const fs::path&) { return std::nullopt; },
                             .writePointer = [](const fs::path&) -> runtime::Result<void> {
                               return runtime::fail("config: 写状态根指针: disk full");
                             }});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "写指针失败(已回滚): config: 写状态根指针: disk full");
  expectCurrentIntact();
  // After the rollback only the old folder exists.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(before_, 1);
  EXPECT_EQ(failure_, 1);
  // fail reopened the state logs that migrateStateRoot had closed.
  EXPECT_GE((*log)->fd(), 0) << "the state logs are reopened";
}

TEST_F(DataDirTest, ARefusedTargetStopsNothing) {
  // "relative" is rejected before any disk check, so the default hooks are never used.
  auto r = migrateStateRoot(cur(), "relative", 0, before, failure);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(before_, 0);
  EXPECT_EQ(failure_, 0);
}

// A copy leaves the data in the old folder, but not the settings' API keys, the retrieval
// service's relay key or the account's token.
TEST_F(DataDirTest, ACopyLeavesNoKeyOrTokenInTheOldFolder) {
  fs::path target = base_ / "copied";
  fs::create_directories(target);  // as validation leaves it
  // The copy path also works within one file system; this fail function passes the error through.
  auto r = migrateCrossVolume(cur(), target, [](runtime::Error e) { return e; });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  expectMovedData(target);
  expectCurrentKeptWithoutSecrets();
  EXPECT_EQ(read(pointer()), target.string());
}

// Every failure of a copy leaves no target behind and runs the failure path once.
TEST_F(DataDirTest, CopyFailuresLeaveNoTarget) {
  // Rewrites the last byte after a real copy, keeping the size, so only the content comparison in
  // verification catches it.
  auto corrupt = [](const fs::path& from, const fs::path& to) -> runtime::Result<void> {
    if (auto r = copyRegularFile(from, to); !r) return r;
    if (from.filename() == "index.bin") write(to, std::string(699, 'r') + "R");  // same size
    return {};
  };
  int copies = 0;
  auto halfway = [&](const fs::path& from, const fs::path& to) -> runtime::Result<void> {
    // The third file copy fails, leaving a partly written target.
    if (++copies == 3) return runtime::fail("write: No space left on device");
    return copyRegularFile(from, to);
  };
  auto noPointer = [](const fs::path&) -> runtime::Result<void> { return runtime::fail("pointer: read-only"); };
  struct Case {
    const char* name;
    MigrateHooks hooks;
    std::string error;
  } cases[] = {
      {"content", {.copyFile = corrupt}, "复制校验不符(已清理半成品): 文件内容不符: data/rag/index.bin"},
      {"halfway", {.copyFile = halfway}, "复制数据目录失败: write: No space left on device"},
      {"pointer", {.writePointer = noPointer}, "写指针失败(已清理目标): pointer: read-only"},
  };
  for (auto& c : cases) {
    // Recreated for every case because each failure removes the target.
    fs::path target = base_ / "copy";
    fs::create_directories(target);  // as validation leaves it
    int fails = 0;
    auto count = [&](runtime::Error e) {
      ++fails;
      return e;
    };
    auto r = migrateCrossVolume(cur(), target, count, c.hooks);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(fails, 1) << c.name;
    EXPECT_FALSE(fs::exists(target)) << c.name;
    expectCurrentIntact();
    // No case reaches a successful pointer write, so no pointer file exists.
    EXPECT_FALSE(fs::exists(pointer())) << c.name;
  }
}

TEST_F(DataDirTest, AFailedMoveAcrossFileSystemsRestartsAndReopens) {
  auto other = otherVolume();
  if (!other) GTEST_SKIP() << "no second file system";
  auto log = logfile::openStateLog(cur(), "app.log");
  ASSERT_TRUE(log.has_value());
  fs::path target = *other / "data";
  auto r = migrateStateRoot(cur(), target.string(), 0, before, failure,
                            {.freeBytes = [](const fs::path&) { return std::nullopt; },
                             .copyFile = [](const fs::path&, const fs::path&) -> runtime::Result<void> {
                               // The first file copy fails, so the failure path runs before any
                               // data is copied.
                               return runtime::fail("boom");
                             }});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "复制数据目录失败: boom");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(failure_, 1);
  // The logs closed for the move are open again.
  EXPECT_GE((*log)->fd(), 0);
  expectCurrentIntact();
}

TEST_F(DataDirTest, SnapshotMeasuresThePartsOfTheFolder) {
  // The default root differs from cur, so the folder counts as migrated.
  auto s = dataDirSnapshotOf(cur(), base_ / "home" / ".quillary");
  EXPECT_EQ(s.root, cur().string());
  EXPECT_TRUE(s.migrated);
  EXPECT_EQ(s.uploads, 200);
  EXPECT_EQ(s.rag, 700);
  // 16 bytes is the only session file, session.jsonl.
  EXPECT_EQ(s.sessions, 16);
  EXPECT_EQ(s.total, static_cast<std::int64_t>(dirSize(cur())));
  // A trailing slash names the same folder, so it is not migrated.
  EXPECT_FALSE(dataDirSnapshotOf(cur(), cur().string() + "/").migrated);
  // An empty default root never counts as migrated.
  EXPECT_FALSE(dataDirSnapshotOf(cur(), "").migrated);
}

TEST_F(DataDirTest, OpeningTheFolderNamesTheFailure) {
  fs::path opened;
  auto ok = [&](const fs::path& p) -> runtime::Result<void> {
    opened = p;
    return {};
  };
  auto broken = [](const fs::path&) -> runtime::Result<void> { return runtime::fail("start xdg-open: not found"); };
  EXPECT_TRUE(openDataRoot(cur(), ok).has_value());
  EXPECT_EQ(opened, cur());
  EXPECT_EQ(openDataRoot("", ok).error().message(), "状态根未定义");
  // The opener's error keeps its text behind the prefix.
  EXPECT_EQ(openDataRoot(cur(), broken).error().message(), "打开数据目录失败: start xdg-open: not found");
}

}  // namespace
}  // namespace quillary::cmd
