/*
 * Tests WPSDocTool through NewWPSDoc, using a stub fetcher that returns a preset snapshot or error
 * and records the deadline it received. run passes a limit (0 means the default) and a time-out of
 * 0, and returns the result's content.
 */
#include "agent/wps_doc.h"

#include <gtest/gtest.h>

namespace quillary::agent {
namespace {

class StubFetcher : public WPSDocFetcher {
 public:
  runtime::Result<WPSDocSnapshot> result;
  std::optional<runtime::Context::TimePoint> deadline;
  runtime::Result<WPSDocSnapshot> FetchActiveDoc(const runtime::Context& ctx, std::int64_t) override {
    deadline = ctx.deadline();
    return result;
  }
};

std::string run(std::shared_ptr<StubFetcher> f, std::int64_t max = 0, bool* is_error = nullptr) {
  // A time-out of 0 always becomes the 60-second default, so every fetch in these tests sees a
  // deadline.
  auto r = NewWPSDoc(f, max, 0)->Run(runtime::Context::background(), "{}");
  EXPECT_TRUE(r.has_value());
  if (is_error) *is_error = r->is_error;
  return r->content;
}

TEST(WPSDocTool, CutsAtTheLimitAndMarksIt) {
  auto f = std::make_shared<StubFetcher>();
  // 30001 characters against the default of 30000 is one too many, so the text is cut and marked.
  f->result = WPSDocSnapshot{"a.docx", "C:/a.docx", std::string(30001, 'x'), false, 0};
  EXPECT_EQ(run(f), "文档: a.docx\n路径: C:/a.docx\n字符数: 30000(已截断,原文更长)\n──────\n" + std::string(30000, 'x'));
  ASSERT_TRUE(f->deadline.has_value());  // a time-out of 0 means 60 seconds, not none
  // Exactly 30000 characters fit, so no mark appears.
  f->result = WPSDocSnapshot{"a", "p", std::string(30000, 'x'), false, 0};
  EXPECT_EQ(run(f).find("(已截断"), std::string::npos);
  // The add-in's flag alone makes the mark appear, although nothing is cut here.
  f->result->truncated = true;
  EXPECT_NE(run(f).find("字符数: 30000(已截断,原文更长)"), std::string::npos);
  f->result = WPSDocSnapshot{"a", "p", "文字文字", false, 0};
  // The limit of 3 counts code points, not bytes, so three of the four characters are kept.
  EXPECT_EQ(run(f, 3), "文档: a\n路径: p\n字符数: 3(已截断,原文更长)\n──────\n文字文");
}

TEST(WPSDocTool, NormalisesLineBreaks) {
  // The leading pairs are trimmed; "\r\n", "\r", "\v" and "\f" each become one break, "\a" becomes
  // a space, and the trailing "\r\n\n" is trimmed.
  EXPECT_EQ(normalizeWPSDocText("\r\n\r\na\r\nb\rc\vd\fe\af\r\n\n"), "a\nb\nc\nd\ne f");
}

TEST(WPSDocTool, FailuresAreErrorResults) {
  bool is_error = false;
  // A null fetcher gives an error result without any fetch.
  auto none = NewWPSDoc(nullptr, 0, 0)->Run(runtime::Context::background(), "");
  EXPECT_TRUE(none->is_error);
  EXPECT_EQ(none->content, "wps_word_text: 文档读取桥未装配(需在 WPS 加载项形态下使用)");
  struct Case {
    runtime::Error err;
    std::string want;
  } cases[] = {
      {runtime::Error("wpsdoc bridge: no_active_document"), "wps_word_text: WPS 当前没有打开的活动文档"},
      {runtime::Error("wpsdoc bridge: jsapi_error"), "wps_word_text: 读取文档失败(WPS jsapi): wpsdoc bridge: jsapi_error"},
      {runtime::Error::coded(std::string(runtime::kDeadlineCode), "context deadline exceeded"),
       "wps_word_text: 等待任务窗格回传超时/中止——页面可能未打开或已失去焦点,请用户确认 WPS 加载项窗格处于打开状态后重试"},
      {runtime::Error("other"), "wps_word_text: other"},
  };
  // Each error goes through friendlyWPSDocErr; the last case shows an unmatched message passed on
  // as it is, after the prefix.
  for (const auto& c : cases) {
    auto f = std::make_shared<StubFetcher>();
    f->result = runtime::fail(c.err);
    EXPECT_EQ(run(f, 0, &is_error), c.want);
    EXPECT_TRUE(is_error);
  }
}

}  // namespace
}  // namespace quillary::agent
