/*
 * Exposes the document-reading tool as an in-process server. Tools advertises one tool whose input
 * is an empty object. Call builds a fresh WPSDocTool from the current limits on each call and
 * turns its result into this server's string-or-error form.
 */
#include "agent/wps_builtin.h"

#include <fmt/format.h>

#include "runtime/format.h"

namespace quillary::agent {

std::vector<mcp::ToolInfo> WPSBuiltinServer::Tools() {
  return {mcp::ToolInfo{
      "word_text",
      "读取用户当前在 WPS 中打开的活动文档(Word 文字文档)的纯文本全文,含未保存的近期修改;正文已去除格式(段落分隔保留为换行)。"
      "无需参数。仅在 WPS 加载项(任务窗格)内可用——用户正在 WPS 里与助手对话时用它获取正在编辑的文档内容;"
      "用户没有打开文档或不在 WPS 内时调用会返回可操作的错误说明。超长文档按字符上限截断(结果头部有截断标记),"
      "需要后半部分时让用户说明。",
      R"({"type":"object"})"}};
}

runtime::Result<std::string> WPSBuiltinServer::Call(const runtime::Context& ctx, std::string_view tool,
                                                    std::string_view arguments) {
  if (tool != "word_text") {
    return runtime::fail(fmt::format("wps: unknown tool {} (available: word_text)", runtime::quote(tool)));
  }
  // An empty limits function yields zeros, which NewWPSDoc turns into 30000 characters and 60
  // seconds.
  WPSDocLimits limits = limits_ ? limits_() : WPSDocLimits{};
  auto doc = NewWPSDoc(fetcher_, limits.max_chars, limits.timeout_sec);
  auto result = doc->Run(ctx, arguments);
  if (!result) return std::unexpected(result.error());
  // The tool reports a failure as an error-marked result, so it is raised here as an error that
  // carries the tool's message.
  if (result->is_error) return runtime::fail(result->content);
  return std::move(result->content);
}

}  // namespace quillary::agent
