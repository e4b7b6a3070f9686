/*
 * Checks that no record is formatted without a sink, that a capture keeps level, target and
 * message, and that nested captures restore the outer sink.
 */
#include "shared/core/log.h"

#include <gtest/gtest.h>

namespace ondrel::log {
namespace {

// Its formatter below counts each formatting, which shows whether write formatted anything at all.
struct Counting {
  int* count;
};

}  // namespace
}  // namespace ondrel::log

template <>
struct fmt::formatter<ondrel::log::Counting> : fmt::formatter<std::string_view> {
  auto format(const ondrel::log::Counting& c, fmt::format_context& ctx) const {
    ++*c.count;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace ondrel::log {
namespace {

TEST(Log, WithoutSinkNothingIsFormatted) {
  int formatted = 0;
  // Expects no sink to be installed in the process when this runs.
  warn("ondrel::test", "{}", Counting{&formatted});
  EXPECT_EQ(formatted, 0);
}

TEST(Log, CaptureKeepsTargetLevelAndMessage) {
  ScopedCapture capture;
  warn("ondrel::formats::docx::numbering", "skipping {} of {}", 1, "x");
  // CaptureSink keeps the default max_level of trace, so this debug record is kept too.
  debug("ondrel::package::xml", "detail");
  auto warnings = capture.warnings("ondrel::formats::docx");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "ondrel::formats::docx::numbering");
  EXPECT_EQ(warnings[0].message, "skipping 1 of x");
  EXPECT_EQ(capture.records().size(), 2u);
  EXPECT_EQ(capture.records()[1].level, Level::debug);
}

TEST(Log, CaptureRestoresPreviousSink) {
  ScopedCapture outer;
  {
    ScopedCapture inner;
    warn("t", "inner");
    EXPECT_EQ(inner.records().size(), 1u);
  }
  warn("t", "outer");
  ASSERT_EQ(outer.records().size(), 1u);
  EXPECT_EQ(outer.records()[0].message, "outer");
}

}  // namespace
}  // namespace ondrel::log
