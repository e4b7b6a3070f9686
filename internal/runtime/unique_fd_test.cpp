#include "runtime/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quillary::runtime {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe's read end owned by the test; its write end is closed at once.
int open_descriptor() {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[1]);
  return ends[0];
}

TEST(UniqueFd, ClosesWhenItGoesAndOnlyOnce) {
  const int fd = open_descriptor();
  ASSERT_GE(fd, 0);
  { UniqueFd owner(fd); }
  EXPECT_FALSE(is_open(fd));

  UniqueFd closed_early(open_descriptor());
  const int early = closed_early.get();
  EXPECT_EQ(closed_early.close(), 0);
  EXPECT_FALSE(closed_early.valid());
  EXPECT_EQ(closed_early.close(), 0);  // closing "none" again is no error
  EXPECT_FALSE(is_open(early));
}

TEST(UniqueFd, ReleaseAndMoveHandOwnershipOver) {
  UniqueFd first(open_descriptor());
  const int fd = first.get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), fd);

  UniqueFd third;
  third = std::move(second);
  EXPECT_TRUE(is_open(fd));
  const int raw = third.release();
  EXPECT_EQ(raw, fd);
  EXPECT_FALSE(third.valid());
  EXPECT_TRUE(is_open(fd));
  ::close(raw);
}

TEST(UniqueFd, ResetClosesTheOldDescriptorButNotTheNewOne) {
  UniqueFd owner(open_descriptor());
  const int old_fd = owner.get();
  const int new_fd = open_descriptor();
  owner.reset(new_fd);
  EXPECT_FALSE(is_open(old_fd));
  EXPECT_TRUE(is_open(new_fd));
  owner.reset(new_fd);  // taking what it already holds must not close it
  EXPECT_TRUE(is_open(new_fd));
}

TEST(UniqueFd, FailedOpenIsHeldAsNone) {
  UniqueFd owner(::open("/nonexistent/unique-fd", O_RDONLY));
  EXPECT_FALSE(owner.valid());
  EXPECT_EQ(owner.close(), 0);
}

}  // namespace
}  // namespace quillary::runtime
