/*
 * Tests the rotating writer and its helpers against real files in a fresh temporary folder for
 * each test. They cover rotation when the file is reopened, the one-write delay before size
 * rotation, owner-only permissions, clamping the backup count, and closing and reopening all
 * registered state logs together.
 */
#include "logfile/statelog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quillary::logfile {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class StateLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and tests from sharing a folder;
    // remove_all clears leftovers.
    dir_ = fs::temp_directory_path() / ("statelog_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(StateLogTest, AFileAtItsLimitIsRotatedWhenOpenedAndTheOldestBackupDropped) {
  fs::path log = dir_ / "x.log";
  writeFile(log, std::string(150, 'a'));
  writeFile(dir_ / "x.log.1", "one");
  writeFile(dir_ / "x.log.2", "two");
  // 150 bytes is well under the default 2 MiB limit, so Open leaves the file as it is.
  auto w = RotatingLogWriter::Open(log);  // 2 MiB: nothing to rotate yet
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(readFile(log).size(), 150u);
  (*w)->setLimits(100, 2);
  ASSERT_TRUE((*w)->Close().has_value());
  // With a limit of 100, Reopen sees 150 >= 100 and rotates with 2 backups: "two" is removed,
  // "one" moves to .2 and the 150 bytes move to .1.
  ASSERT_TRUE((*w)->Reopen().has_value());
  EXPECT_EQ(readFile(log), "");
  EXPECT_EQ(readFile(dir_ / "x.log.1"), std::string(150, 'a'));
  EXPECT_EQ(readFile(dir_ / "x.log.2"), "one");
  EXPECT_FALSE(fs::exists(dir_ / "x.log.3"));
}

TEST_F(StateLogTest, AWritePastTheLimitLandsFirstAndTheNextWriteRotates) {
  fs::path log = dir_ / "x.log";
  writeFile(log, std::string(90, 'a'));
  auto w = RotatingLogWriter::Open(log);
  ASSERT_TRUE(w.has_value());
  (*w)->setLimits(100, 1);
  // 90 + 20 > 100 makes Write reopen the file, but the file on disk holds 90 < 100, so it is not
  // rotated and the 20 bytes are appended.
  ASSERT_EQ((*w)->Write(std::string(20, 'b')).value_or(0), 20u);
  EXPECT_EQ(readFile(log).size(), 110u);
  EXPECT_FALSE(fs::exists(dir_ / "x.log.1"));
  // 110 + 1 > 100 reopens again; now the file holds 110 >= 100, so it rotates to .1 and "c" starts
  // a new file.
  ASSERT_EQ((*w)->Write("c").value_or(0), 1u);
  EXPECT_EQ(readFile(log), "c");
  EXPECT_EQ(readFile(dir_ / "x.log.1").size(), 110u);
}

// Logs are readable by their owner only: a new file, the file after a rotation, and a file an
// older version left readable by others.
TEST_F(StateLogTest, LogFilesAreOwnerOnly) {
  // Masking with perms::all drops the setuid, setgid and sticky bits from the comparison.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  fs::path fresh = dir_ / "fresh.log";
  fs::path old = dir_ / "old.log";
  writeFile(old, std::string(90, 'a'));
  // A file that others can read; Open's fchmod has to narrow it.
  fs::permissions(old, static_cast<fs::perms>(0644));
  auto a = RotatingLogWriter::Open(fresh);
  auto b = RotatingLogWriter::Open(old);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(mode(fresh), owner);
  EXPECT_EQ(mode(old), owner);
  (*b)->setLimits(100, 1);
  ASSERT_TRUE((*b)->Write(std::string(20, 'b')).has_value());
  ASSERT_TRUE((*b)->Write("c").has_value());  // rotates
  ASSERT_TRUE(fs::exists(dir_ / "old.log.1"));
  EXPECT_EQ(mode(old), owner);
  EXPECT_EQ(mode(dir_ / "old.log.1"), owner);
}

TEST_F(StateLogTest, FewerThanOneBackupMeansOne) {
  for (int backups : {0, -3}) {
    // The files are named b0.log and b3.log.
    fs::path log = dir_ / ("b" + std::to_string(-backups) + ".log");
    writeFile(log, "now");
    writeFile(fs::path(log.string() + ".1"), "before");
    rotateLogFile(log, backups);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(readFile(fs::path(log.string() + ".1")), "now");
    // No .2 means the count was clamped to one backup.
    EXPECT_FALSE(fs::exists(fs::path(log.string() + ".2")));
  }
}

TEST_F(StateLogTest, ClosedStateLogsRefuseWritesUntilReopened) {
  auto w = openStateLog(dir_, "app.log");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ((*w)->path(), dir_ / "logs" / "app.log");
  // Reaches w only through the registry that openStateLog filled.
  closeAllStateLogs();
  auto refused = (*w)->Write("lost\n");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "file already closed");
  reopenAllStateLogs();
  ASSERT_TRUE((*w)->Write("kept\n").has_value());
  // "lost" was refused, so the file holds only what was written after the reopen.
  EXPECT_EQ(readFile(dir_ / "logs" / "app.log"), "kept\n");
  EXPECT_EQ(openStateLog("", "app.log").error().message(), "状态根未定义");
}

}  // namespace
}  // namespace quillary::logfile
