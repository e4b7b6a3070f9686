// The in-process "wps" server as the manager and the proxy tool reach it.

#include "agent/wps_builtin.h"

#include <gtest/gtest.h>

#include "mcp/manager.h"
#include "mcp/proxy_tool.h"

namespace quillary::agent {
namespace {

// Returns a preset snapshot or error and records the character limit it was asked for, so the test
// can see which limit reached the fetcher.
class FixedFetcher : public WPSDocFetcher {
 public:
  runtime::Result<WPSDocSnapshot> result = WPSDocSnapshot{"a.docx", "C:/a.docx", "第一段\r\n第二段", false, 0};
  std::int64_t asked = 0;
  runtime::Result<WPSDocSnapshot> FetchActiveDoc(const runtime::Context&, std::int64_t max_chars) override {
    asked = max_chars;
    return result;
  }
};

TEST(WPSBuiltin, ReadsTheDocumentThroughTheManagerWithLimitsReadPerCall) {
  auto fetcher = std::make_shared<FixedFetcher>();
  // With max_chars 3, the normalised text "第一段\n第二段" is cut to its first three characters, so the
  // result ends with the first paragraph.
  WPSDocLimits limits{.max_chars = 3};
  auto mgr = mcp::New({});
  mgr->RegisterBuiltin(kWPSBuiltinName, std::make_shared<WPSBuiltinServer>(fetcher, [&] { return limits; }));
  auto ctx = runtime::Context::background();

  auto text = mgr->CallTool(ctx, "wps", "word_text", "{}");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(fetcher->asked, 3);
  EXPECT_TRUE(text->ends_with("第一段")) << *text;
  // The limits are read on each call, so this change applies to the next call without registering
  // the server again.
  limits.max_chars = 0;  // back to the default
  ASSERT_TRUE(mgr->CallTool(ctx, "wps", "word_text", "{}"));
  EXPECT_EQ(fetcher->asked, 30000);
  EXPECT_EQ(mgr->Status("wps").state, "ok");

  // A failed fetch reaches the caller as an error with the tool's explanation, and is recorded.
  fetcher->result = runtime::fail("no add-in connected");
  auto failed = mgr->CallTool(ctx, "wps", "word_text", "{}");
  ASSERT_FALSE(failed);
  // The prefix comes from WPSDocTool::Run, which shows that the tool's error-marked result was
  // turned into an error value by Call.
  EXPECT_TRUE(failed.error().message().find("wps_word_text: ") != std::string::npos) << failed.error().message();
  EXPECT_EQ(mgr->Status("wps").state, "error");

  // An unknown tool name is rejected by Call itself, before any fetch.
  auto unknown = mgr->CallTool(ctx, "wps", "other", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find(R"(wps: unknown tool "other" (available: word_text))"), std::string::npos);

  // The model finds it through the proxy tool's listing.
  mcp::ProxyTool proxy(mgr, nullptr);
  auto listed = proxy.Run(ctx, R"({"action":"list_tools","server":"wps"})");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->is_error);
  EXPECT_NE(listed->content.find("word_text"), std::string::npos);
}

TEST(WPSBuiltin, WithoutABridgeTheCallSaysSo) {
  // A null fetcher and an empty limits function: Call still builds a tool with the default limits,
  // and that tool reports the missing bridge.
  WPSBuiltinServer server(nullptr, {});
  auto r = server.Call(runtime::Context::background(), "word_text", "{}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("文档读取桥未装配"), std::string::npos);
  ASSERT_EQ(server.Tools().size(), 1u);
  EXPECT_EQ(server.Tools()[0].input_schema, R"({"type":"object"})");
}

}  // namespace
}  // namespace quillary::agent
