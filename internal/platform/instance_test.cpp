// One running copy per state folder: the lock is taken, refused while another holds it, and a
// lock that cannot be made at all stops the start instead of letting a second copy in.

#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace quillary::platform {
namespace {
namespace fs = std::filesystem;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("instance-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    releaseSingleInstance();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Tries the lock as another copy would: true when it could be taken (and is let go again).
  static bool lockableByAnother(const fs::path& state) {
    int fd = ::open(instanceLockPath(state).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return taken;
  }
  fs::path dir_;
};

TEST_F(InstanceTest, TheFirstCopyHoldsTheLockUntilItLetsGo) {
  auto state = dir_ / "state";
  auto first = acquireSingleInstance(state);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_TRUE(*first);
  EXPECT_FALSE(lockableByAnother(state));
  releaseSingleInstance();
  releaseSingleInstance();  // a second release does nothing
  EXPECT_TRUE(lockableByAnother(state));
}

TEST_F(InstanceTest, ALockHeldByAnotherCopyIsRefused) {
  fs::create_directories(dir_ / "state");
  int other = ::open(instanceLockPath(dir_ / "state").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  auto second = acquireSingleInstance(dir_ / "state");
  ::close(other);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_FALSE(*second);
}

TEST_F(InstanceTest, ALockThatCannotBeOpenedFailsClosed) {
  // The state folder's place is taken by a file: no lock file can be made below it.
  std::ofstream(dir_ / "state") << "not a folder";
  auto r = acquireSingleInstance(dir_ / "state");
  ASSERT_FALSE(r.has_value()) << "ran as the first copy without a lock";
  EXPECT_TRUE(r.error().message().starts_with("单实例锁不可用: " + instanceLockPath(dir_ / "state").string()))
      << r.error().message();
  // Nothing is held, so a later attempt on a usable folder works.
  auto later = acquireSingleInstance(dir_ / "usable");
  ASSERT_TRUE(later.has_value());
  EXPECT_TRUE(*later);
}

}  // namespace
}  // namespace quillary::platform
