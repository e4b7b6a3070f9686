// The tree helpers of the data-folder move: sizes for people, path comparisons, the retried
// rename, copying and verifying a tree, and measuring one.

#include "cmd/quillary/data_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <vector>

namespace quillary::cmd {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder under base, named from two random_device draws and removed with all its contents
// on destruction; removal errors are ignored.
class TempDir {
 public:
  explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
    std::random_device rd;
    path = base / ("data-tree-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Creates the parent folders first, so a fixture can write deep paths in one call.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Reads the whole file in binary mode; a missing file yields an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The cases include one byte below 1 MiB and one below 1 GiB, which still print in the smaller
// unit as 1024.0 because the unit is chosen before rounding.
TEST(FmtSize, PicksTheUnitByMagnitudeWithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0KB"},          {1000, "1.0KB"},          {(1u << 20) - 1, "1024.0KB"},
      {1u << 20, "1.0MB"},   {512ull << 20, "512.0MB"}, {(1ull << 30) - 1, "1024.0MB"},
      {1ull << 30, "1.0GB"}, {3ull << 29, "1.5GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtSize(c.bytes), c.text) << c.bytes;
}

TEST(PathRules, CompareCleanedPathsExactly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/a/b", "/a/b/", true},
      {"/a/./c/../b", "/a/b", true},
      {"/a/B", "/a/b", false},  // case-sensitive here
      {"/a/b", "/a/bc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(PathRules, WithinMeansStrictlyInside) {
  struct Case {
    const char* parent;
    const char* child;
    bool within;
  } cases[] = {
      {"/a", "/a/b", true},     {"/a/", "/a/b/c", true}, {"/a", "/a/b/../c", true},
      {"/a", "/a", false},      {"/a", "/a/", false},    {"/a", "/ab", false},
      {"/a/b", "/a", false},    {"/a", "/a/../b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pathWithin(c.parent, c.child), c.within) << c.parent << " " << c.child;
}

// Two attempts on a missing source give two waits, the second after the last attempt, and the
// ENOENT code survives as the payload. A rename that works at once never waits.
TEST(RenameRetry, WaitsASecondAfterEveryFailedAttempt) {
  TempDir tmp;
  std::vector<std::chrono::milliseconds> waits;
  auto wait = [&](std::chrono::milliseconds d) { waits.push_back(d); };
  auto failed = renameRetry(tmp.path / "missing", tmp.path / "moved", 2, wait);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 1s}));
  const auto* code = failed.error().as<std::error_code>();
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(*code, std::errc::no_such_file_or_directory);

  waits.clear();
  fs::create_directories(tmp.path / "here");
  EXPECT_TRUE(renameRetry(tmp.path / "here", tmp.path / "there", 2, wait).has_value());
  EXPECT_TRUE(fs::is_directory(tmp.path / "there"));
  EXPECT_TRUE(waits.empty());
}

TEST(RenameRetry, AMoveAcrossFileSystemsIsNotRetried) {
  TempDir tmp;
  // Needs /dev/shm on a device other than the temp folder's; without one no cross-device rename
  // can be produced, so the test is skipped.
  if (!fs::is_directory("/dev/shm") || sameDevice(tmp.path, "/dev/shm")) GTEST_SKIP() << "no second file system";
  TempDir other("/dev/shm");
  fs::create_directories(tmp.path / "data");
  int waits = 0;
  auto moved = renameRetry(tmp.path / "data", other.path / "data", 2, [&](auto) { ++waits; });
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(*moved.error().as<std::error_code>(), std::errc::cross_device_link);
  EXPECT_EQ(waits, 0);
}

TEST(SameDevice, FollowsAMissingPathToItsNearestFolder) {
  TempDir tmp;
  // The missing path climbs up to tmp itself, so both resolve to one device.
  EXPECT_TRUE(sameDevice(tmp.path, tmp.path / "not" / "yet"));
  if (fs::is_directory("/dev/shm")) {
    struct stat a {}, b {};
    ::stat(tmp.path.c_str(), &a);
    ::stat("/dev/shm", &b);
    // The expected value comes from the real devices, so the check holds whether or not /dev/shm
    // is a separate file system.
    EXPECT_EQ(sameDevice(tmp.path, "/dev/shm/none/here"), a.st_dev == b.st_dev);
  }
}

class TreeTest : public ::testing::Test {
 protected:
  // Fixture tree: files of 5 and 6 bytes, an empty folder and a link to a.txt, so the tests can
  // check that links are skipped and that sizes total 11.
  void SetUp() override {
    write(src() / "a.txt", "alpha");
    write(src() / "sub" / "b.txt", "bravo!");
    fs::create_directories(src() / "empty");
    fs::create_symlink(src() / "a.txt", src() / "link");
  }
  fs::path src() const { return tmp.path / "src"; }
  fs::path dst() const { return tmp.path / "dst"; }
  TempDir tmp;
};

TEST_F(TreeTest, CopyKeepsFoldersAndFilesAndSkipsLinks) {
  ASSERT_TRUE(copyTree(src(), dst()).has_value());
  EXPECT_EQ(read(dst() / "a.txt"), "alpha");
  EXPECT_EQ(read(dst() / "sub" / "b.txt"), "bravo!");
  EXPECT_TRUE(fs::is_directory(dst() / "empty"));
  // symlink_status sees the link itself, so a link copied as a link would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst() / "link")));
  EXPECT_TRUE(verifyTree(src(), dst()).has_value());
}

// A copy is never more open than its source: owner-only files and folders stay owner-only, the
// target folder included, and a folder its owner cannot write still gets its contents.
TEST_F(TreeTest, CopyKeepsTheModesOfFilesAndFolders) {
  write(src() / "settings.toml", "api_key = \"k\"");
  write(src() / "run.sh", "#!/bin/sh");
  write(src() / "locked" / "c.txt", "charlie");
  // Expected modes after the copy. The "" entry is the source root, so the target, set to 0755
  // below, must end at 0700, and "locked" at 0500 has no owner write bit yet must still receive
  // c.txt.
  struct Mode {
    const char* rel;
    mode_t mode;
  } modes[] = {
      {"settings.toml", 0600}, {"run.sh", 0755}, {"a.txt", 0640},  {"sub", 0750},
      {"sub/b.txt", 0644},     {"empty", 0700},  {"locked", 0500}, {"", 0700},
  };
  // The read-only folders open up again however the test ends, so they can be removed.
  struct Unlock {
    std::vector<fs::path> folders;
    // Built before any chmod, so an ASSERT that returns early still reopens both locked folders
    // and TempDir can remove them.
    ~Unlock() {
      for (const auto& f : folders) ::chmod(f.c_str(), 0700);
    }
  } unlock{{src() / "locked", dst() / "locked"}};
  // Modes are set only after every file is written, since writing into locked would fail once it
  // is 0500.
  for (const auto& m : modes) ASSERT_EQ(::chmod((src() / m.rel).c_str(), m.mode), 0) << m.rel;
  fs::create_directories(dst());
  ASSERT_EQ(::chmod(dst().c_str(), 0755), 0);  // as validation makes the target
  auto copied = copyTree(src(), dst());
  ASSERT_TRUE(copied.has_value()) << copied.error().message();
  for (const auto& m : modes) {
    struct stat st {};
    ASSERT_EQ(::stat((dst() / m.rel).c_str(), &st), 0) << m.rel;
    // The 07777 mask keeps the special bits too, so a stray setuid or sticky bit would fail the
    // check.
    EXPECT_EQ(st.st_mode & 07777, m.mode) << m.rel;
  }
  EXPECT_EQ(read(dst() / "locked" / "c.txt"), "charlie");
}

// flaky fails on its second call, when copied is 1. copied ending at 2 shows no file was copied
// after the failure, and the copier's message comes back unchanged.
TEST_F(TreeTest, CopyStopsAtTheFirstFailedFile) {
  int copied = 0;
  auto flaky = [&](const fs::path& from, const fs::path& to) -> runtime::Result<void> {
    if (copied++ == 1) return runtime::fail("write: No space left on device");
    return copyRegularFile(from, to);
  };
  auto r = copyTree(src(), dst(), flaky);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "write: No space left on device");
  EXPECT_EQ(copied, 2);
}

TEST_F(TreeTest, VerifyFindsEveryKindOfDifference) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string error;
  } cases[] = {
      {"same", [] {}, ""},
      {"file missing", [&] { fs::remove(dst() / "a.txt"); }, "文件数不符: 1 != 2"},
      {"extra file", [&] { write(dst() / "c.txt", "x"); }, "文件数不符: 3 != 2"},
      {"other size", [&] { write(dst() / "sub" / "b.txt", "bravo"); }, "文件大小不符: sub/b.txt"},
      {"moved file", [&] { fs::rename(dst() / "a.txt", dst() / "z.txt"); }, "文件大小不符: a.txt"},
      // Same size, other bytes: only the content hash sees it.
      {"other bytes", [&] { write(dst() / "sub" / "b.txt", "bravo?"); }, "文件内容不符: sub/b.txt"},
  };
  // Each case starts from a fresh copy, so one case's spoil does not carry into the next.
  for (const auto& c : cases) {
    fs::remove_all(dst());
    ASSERT_TRUE(copyTree(src(), dst()).has_value());
    c.spoil();
    auto r = verifyTree(src(), dst());
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
}

// The link and the empty folder add no entries. A missing root is an error for treeSizes but 0 for
// dirSize, which skips what it cannot read.
TEST_F(TreeTest, SizesCountRegularFilesOnly) {
  auto sizes = treeSizes(src());
  ASSERT_TRUE(sizes.has_value());
  EXPECT_EQ(*sizes, (std::map<std::string, std::uint64_t>{{"a.txt", 5}, {"sub/b.txt", 6}}));
  EXPECT_FALSE(treeSizes(tmp.path / "missing").has_value());
  EXPECT_EQ(dirSize(src()), 11u);
  EXPECT_EQ(dirSize(tmp.path / "missing"), 0u);
}

TEST(DiskFree, IsKnownForAnExistingFolderOnly) {
  TempDir tmp;
  auto free = diskFreeBytes(tmp.path);
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
  // statvfs needs an existing path, so a missing child gives no value.
  EXPECT_FALSE(diskFreeBytes(tmp.path / "missing").has_value());
}

}  // namespace
}  // namespace quillary::cmd
