/*
 * Tests the log ring: how text is split into lines, that the oldest lines are evicted, that
 * capacity is clamped to 1, which lines the heartbeat filter matches, and that the filtered ring
 * works when fed through the process logger.
 */
#include "logring/ring.h"

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace quillary::logring {
namespace {

using Lines = std::vector<std::string>;

TEST(RingTest, LinesAreSplitAtLineEndsAndTheRestWaits) {
  Ring ring(10, nullptr);
  // "a\r\n" completes "a"; "b" has no line end yet and waits.
  ring.Write("a\r\nb");
  EXPECT_EQ(ring.Tail(10), Lines{"a"});
  // "c\n" completes "bc", and each "\r\n" after it gives an empty line.
  ring.Write("c\n\r\n\r\n");
  EXPECT_EQ(ring.Tail(10), (Lines{"a", "bc", "", ""}));
}

TEST(RingTest, KeepsTheNewestLinesOldestFirst) {
  Ring ring(1000, nullptr);
  for (int i = 0; i < 1200; ++i) ring.Write("line " + std::to_string(i) + "\n");
  auto tail = ring.Tail(500);
  ASSERT_EQ(tail.size(), 500u);
  EXPECT_EQ(tail.front(), "line 700");
  EXPECT_EQ(tail.back(), "line 1199");
  EXPECT_EQ(ring.Tail(5000).size(), 1000u);
  EXPECT_TRUE(ring.Tail(0).empty());
}

TEST(RingTest, ZeroCapacityKeepsOneLine) {
  Ring ring(0, nullptr);
  // With one slot, "y" overwrites "x".
  ring.Write("x\ny\n");
  EXPECT_EQ(ring.Tail(3), Lines{"y"});
}

TEST(RingTest, HeartbeatFilter) {
  struct Case {
    std::string line;
    bool heartbeat;
  } cases[] = {
      {R"(level=WARN msg="http error response" method=GET path=/api/health status=503)", true},
      {R"(level=WARN msg="http error response" method=GET path=/api/update/status status=503)", true},
      {R"(level=WARN msg="http error response" method=GET path=/api/state/data-dir status=503)", true},
      {R"(level=WARN msg="http error response" method=POST path=/api/chat status=500)", false},
      {R"(level=INFO msg=中转模型 model=x)", true},
      {R"(level=INFO msg="模型窗口未声明, 按默认" model=x)", true},
      {R"(level=INFO msg=listening path=/api/health)", false},
  };
  // Streaming the line names the failing case.
  for (const auto& c : cases) EXPECT_EQ(IsHeartbeat(c.line), c.heartbeat) << c.line;
}

TEST(RingTest, TheProcessLoggerFeedsTheRingWithoutHeartbeats) {
  auto ring = NewFiltered(1000, IsHeartbeat);
  runtime::Logger log(std::make_shared<RingSink>(ring));
  log.warn("http error response", {runtime::kv("path", "/api/health")});
  // Only this warning passes the filter; the /api/health one is dropped.
  log.warn("http error response", {runtime::kv("path", "/api/chat")});
  auto tail = ring->Tail(10);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_NE(tail[0].find("path=/api/chat"), std::string::npos);
}

}  // namespace
}  // namespace quillary::logring
