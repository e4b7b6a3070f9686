/*
 * Tests how provider status errors are turned into text and short error codes, and how that code
 * is still found after wrapping. The tests also check that stream_broken keeps the original
 * cause's message, code and pointer reachable.
 */
#include "provider/errors.h"

#include <gtest/gtest.h>

#include "runtime/context.h"

namespace quillary::provider {
namespace {

TEST(StatusError, TextLeavesOutUpstreamCode) {
  // The upstream code "upstream_x" is kept in the error but never appears in its message text.
  StatusError e{502, "bad gateway", "upstream_x"};
  EXPECT_EQ(e.to_error().message(), "provider: status 502: bad gateway");
}

// Rows are listed in the order they must be matched. The two 403 "BANNED" rows differ only in the
// upstream code: "insufficient_user_quota" gives quota_exhausted, and anything else gives
// relay_user_banned. The function-call text gives tool_unsupported only on status 400. Status 399
// maps to the empty code.
TEST(ErrorCode, MapsStatusErrorsFirstRowWins) {
  struct Case {
    int code;
    const char* msg;
    const char* upstream;
    const char* want;
  };
  const Case cases[] = {
      {401, "whatever", "", "invalid_key"},
      {403, "Your USER HAS BEEN BANNED", "insufficient_user_quota", "quota_exhausted"},
      {403, "Your USER HAS BEEN BANNED", "other", "relay_user_banned"},
      {403, "no", "", "forbidden"},
      {429, "slow down", "", "rate_limited"},
      {400, "Function Call is not supported for this model", "", "tool_unsupported"},
      {500, "function call is not supported", "", "upstream_error"},
      {404, "not found", "", "upstream_error"},
      {399, "odd", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorCode(StatusError{c.code, c.msg, c.upstream}.to_error()), c.want) << c.code << " " << c.msg;
  }
}

// ErrorCode must find the StatusError under two wrap layers and under stream_broken. A plain
// runtime error with no StatusError yields "".
TEST(ErrorCode, FindsStatusErrorThroughWrapsAndNothingElse) {
  auto wrapped = StatusError{429, "x", ""}.to_error().wrap("openai").wrap("agent: stream");
  EXPECT_EQ(ErrorCode(wrapped), "rate_limited");
  EXPECT_EQ(ErrorCode(stream_broken(StatusError{401, "x", ""}.to_error())), "invalid_key");
  EXPECT_EQ(ErrorCode(runtime::Error("plain")), "");
}

TEST(StreamBroken, PrintsCauseAndKeepsItReachable) {
  // A coded deadline error, wrapped once, stands in for a stream that timed out.
  auto timeout = runtime::Error::coded(std::string(runtime::kDeadlineCode), "context deadline exceeded")
                     .wrap("openai: read stream");
  auto broken = stream_broken(timeout);
  EXPECT_EQ(broken.message(), "openai: read stream: context deadline exceeded");
  EXPECT_TRUE(is_stream_broken(broken));
  EXPECT_TRUE(broken.is(runtime::kDeadlineCode));
  ASSERT_NE(broken.cause(), nullptr);
  EXPECT_EQ(broken.cause()->message(), timeout.message());
  // The stream_broken mark survives a further wrap, but the bare timeout it was built from is not
  // marked.
  EXPECT_TRUE(is_stream_broken(broken.wrap("agent")));
  EXPECT_FALSE(is_stream_broken(timeout));
}

}  // namespace
}  // namespace quillary::provider
