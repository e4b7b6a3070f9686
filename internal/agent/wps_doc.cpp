/*
 * Reads the active WPS document through a fetcher and turns it into a text result for the model.
 * Run bounds the fetch with a time-out, normalises line breaks, cuts the text to the character
 * limit counted in code points, and prefixes a header with the name, the path, the count and a
 * truncation mark. Fetch errors are mapped by friendlyWPSDocErr onto explanations and returned as
 * error-marked results, not as error values.
 */
#include "agent/wps_doc.h"

#include <chrono>

#include <fmt/format.h>

#include "prompt/load.h"
#include "runtime/utf8.h"

namespace quillary::agent {
namespace {

// Byte offset just past the first `n` code points of `text` (a bad byte counts as one).
size_t prefixBytes(std::string_view text, std::int64_t n, std::int64_t& count) {
  size_t i = 0;
  count = 0;
  // The walk stops at n code points or at the end, so count is below n when the text is shorter.
  // For "文字文字" (12 bytes) with n 3, it takes three 3-byte points and returns 9.
  while (i < text.size() && count < n) {
    auto d = runtime::decode_utf8(text.substr(i));
    i += d ? d->second : 1;
    ++count;
  }
  return i;
}

std::int64_t runeCount(std::string_view text) {
  std::int64_t count = 0;
  // INT64_MAX lets the walk reach the end, so count becomes the code-point count of the whole
  // text.
  prefixBytes(text, INT64_MAX, count);
  return count;
}

}  // namespace

std::shared_ptr<WPSDocTool> NewWPSDoc(std::shared_ptr<WPSDocFetcher> fetcher, std::int64_t max_chars,
                                      std::int64_t timeout_sec) {
  if (max_chars <= 0) max_chars = 30000;
  if (timeout_sec <= 0) timeout_sec = 60;
  return std::make_shared<WPSDocTool>(std::move(fetcher), max_chars, timeout_sec);
}

std::string WPSDocTool::Description() const {
  return "返回 WPS 文字当前打开文档的纯文本全文(含未保存的修改,去除格式,段落以换行分隔)。无参数。"
         "仅在 WPS 加载项内可用;超过字符上限时截断,并在开头标注。";
}

runtime::Result<tool::Result> WPSDocTool::Run(const runtime::Context& ctx, std::string_view) {
  if (!fetcher_) return tool::Result{"wps_word_text: 文档读取桥未装配(需在 WPS 加载项形态下使用)", true, {}};
  // A context limited to timeout_sec bounds the fetch and is cancelled as soon as the fetch
  // returns.
  runtime::Context limited = ctx.with_timeout(std::chrono::seconds(timeout_sec_));
  auto snapshot = fetcher_->FetchActiveDoc(limited, max_chars_);
  limited.cancel();
  if (!snapshot) return tool::Result{"wps_word_text: " + friendlyWPSDocErr(snapshot.error()), true, {}};

  // Normalising before the cut makes the limit count normalised characters, so a "\r\n" pair takes
  // one place, not two.
  std::string text = normalizeWPSDocText(snapshot->text);
  // The add-in's own flag is kept even when no further cut happens here.
  bool truncated = snapshot->truncated;
  std::int64_t chars = 0;
  // chars is the count shown in the header: the code points kept, at most max_chars. For example,
  // 30001 characters with a limit of 30000 keep 30000, and the text is cut.
  size_t cut = prefixBytes(text, max_chars_, chars);
  if (cut < text.size()) {
    text.resize(cut);
    truncated = true;
  }
  std::string content = fmt::format("文档: {}\n路径: {}\n字符数: {}", snapshot->name, snapshot->path, chars);
  if (truncated) content += "(已截断,原文更长)";
  content += "\n──────\n";
  content += text;
  return tool::Result{std::move(content), false, {}};
}

std::string normalizeWPSDocText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A "\r\n" pair and a lone "\r" each become one break; "\v" and "\f" also become breaks, and
    // "\a" becomes a space.
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else if (c == '\v' || c == '\f') {
      out += '\n';
    } else if (c == '\a') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Trimming after the mapping also removes the breaks that leading or trailing "\r\n" pairs
  // turned into.
  return std::string(prompt::TrimSpace(out));
}

std::string friendlyWPSDocErr(const runtime::Error& err) {
  const std::string& text = err.message();
  auto has = [&](std::string_view s) { return text.find(s) != std::string::npos; };
  // Messages are matched by substring in this order, and the first match wins. Time-outs are
  // recognised by text or by error code. An unmatched message is returned unchanged.
  if (has("wps_api_unavailable")) return "当前页面不在 WPS 加载项环境内(无 WPS jsapi),请在 WPS 任务窗格中对话后重试";
  if (has("no_active_document")) return "WPS 当前没有打开的活动文档";
  if (has("jsapi_error")) return "读取文档失败(WPS jsapi): " + text;
  if (has("context deadline exceeded") || has("context canceled") || err.is(runtime::kDeadlineCode) ||
      err.is(runtime::kCanceledCode)) {
    return "等待任务窗格回传超时/中止——页面可能未打开或已失去焦点,请用户确认 WPS 加载项窗格处于打开状态后重试";
  }
  return text;
}

}  // namespace quillary::agent
