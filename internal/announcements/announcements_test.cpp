// The announcement feed's own rules.

#include <gtest/gtest.h>

#include "announcements/announcements.h"

namespace quillary::announcements {
namespace {

TEST(ParseRFC3339, FormsAndOffsets) {
  auto utc = parseRFC3339("2026-01-02T03:04:05Z");
  ASSERT_TRUE(utc);
  // 11:04:05.5 at +08:00 is the same instant as 03:04:05Z plus half a second.
  EXPECT_EQ(parseRFC3339("2026-01-02T11:04:05.5+08:00"), *utc + std::chrono::milliseconds(500));
  // A missing zone, a month of 13 and text after the Z are all rejected.
  for (const char* bad : {"", "2026-01-02", "2026-01-02T03:04:05", "2026-13-02T03:04:05Z", "2026-01-02T03:04:05Zx"}) {
    EXPECT_FALSE(parseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillary::announcements
