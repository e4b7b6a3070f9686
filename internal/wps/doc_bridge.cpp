/*
 * Fetch registers a Slot under a fresh random id, publishes a request event carrying that id on
 * the turn's bus, and blocks until Answer fills the slot, the context is cancelled or its deadline
 * passes. Answer takes the id out of calls_ before filling the slot, so only the first answer to
 * an id is accepted, and Fetch's guard erases the id on every exit, so late answers find nothing.
 * mu_ guards calls_, while each slot's own mutex guards its answer and cancel flag.
 * WPSBuiltinServer builds a TurnFetcher per call and runs the agent's document tool through it.
 */
#include "wps/doc_bridge.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/publisher.h"
#include "event/bus.h"
#include "runtime/format.h"

namespace quillary::wps {

// Shared by the waiting Fetch, Answer and the cancel callback, so each keeps it alive after the id
// leaves calls_.
struct WPSDocBridge::Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<WPSDocResponse> answer;
  bool cancelled = false;
};

// Eight random bytes give 16 hex characters; getrandom may return fewer bytes than asked, so the
// loop continues until all are filled and retries on EINTR.
runtime::Result<std::string> newRequestID() {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return runtime::fail(fmt::format("random source: {}", std::strerror(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  std::string id;
  for (unsigned char b : bytes) id += fmt::format("{:02x}", b);
  return id;
}

runtime::Result<agent::WPSDocSnapshot> WPSDocBridge::Fetch(const runtime::Context& ctx,
                                                           const std::shared_ptr<event::Bus>& bus,
                                                           const std::string& session_id, std::int64_t max_chars) {
  // An unbound server has no bus and fails here, before any id is issued.
  if (!bus) return runtime::fail("wpsdoc bridge: wps_api_unavailable");
  auto id = newRequestID();
  if (!id) return runtime::fail(id.error());
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mu_);
    // The slot is registered before publishing, so an answer that arrives right after the publish
    // still finds it.
    calls_[*id] = slot;
  }
  // Erases the id on every return, including timeout and cancel, so a late Answer returns false
  // and pending() drops back.
  struct Unfile {
    WPSDocBridge* bridge;
    std::string id;
    ~Unfile() {
      std::lock_guard lock(bridge->mu_);
      bridge->calls_.erase(id);
    }
  } unfile{this, *id};

  agent::Publisher(bus, session_id)("chat.wpsdoc_request", {{"request_id", *id}, {"max_chars", max_chars}});

  // Cancellation sets the flag under the slot's mutex and wakes the wait.
  auto wake = ctx.on_cancel([slot] {
    std::lock_guard lock(slot->mu);
    slot->cancelled = true;
    slot->cv.notify_all();
  });
  const auto deadline = ctx.deadline();
  std::unique_lock lock(slot->mu);
  // Checked under the slot lock; the loop absorbs spurious wakeups, and wait_until returns at the
  // deadline.
  auto ended = [&] {
    return slot->answer || slot->cancelled || (deadline && std::chrono::steady_clock::now() >= *deadline);
  };
  while (!ended()) {
    if (deadline) {
      slot->cv.wait_until(lock, *deadline);
    } else {
      slot->cv.wait(lock);
    }
  }
  // No answer means cancel or deadline; ctx.err() supplies the reason, with "context canceled" as
  // the fallback.
  if (!slot->answer) return runtime::fail(ctx.err().value_or(runtime::Error("context canceled")));
  const auto& answer = *slot->answer;
  // A page error passes through with a prefix, for example "wpsdoc bridge: no_active_document".
  if (!answer.error.empty()) return runtime::fail("wpsdoc bridge: " + answer.error);
  return agent::WPSDocSnapshot{answer.name, answer.path, answer.text, answer.truncated, answer.chars};
}

bool WPSDocBridge::Answer(WPSDocResponse response) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mu_);
    auto it = calls_.find(response.request_id);
    if (it == calls_.end()) return false;
    // Moved out and erased under mu_, so a second answer with the same id gets false.
    slot = std::move(it->second);
    calls_.erase(it);
  }
  std::lock_guard lock(slot->mu);
  slot->answer = std::move(response);
  slot->cv.notify_all();
  return true;
}

// Counts fetches still registered and waiting.
std::size_t WPSDocBridge::pending() const {
  std::lock_guard lock(mu_);
  return calls_.size();
}

namespace {

// Fetches through the bridge on behalf of one turn.
class TurnFetcher : public agent::WPSDocFetcher {
 public:
  TurnFetcher(std::shared_ptr<WPSDocBridge> bridge, std::shared_ptr<event::Bus> bus, std::string session_id)
      : bridge_(std::move(bridge)), bus_(std::move(bus)), session_id_(std::move(session_id)) {}
  runtime::Result<agent::WPSDocSnapshot> FetchActiveDoc(const runtime::Context& ctx, std::int64_t max_chars) override {
    return bridge_->Fetch(ctx, bus_, session_id_, max_chars);
  }

 private:
  std::shared_ptr<WPSDocBridge> bridge_;
  std::shared_ptr<event::Bus> bus_;
  std::string session_id_;
};

constexpr const char* kWordTextDescription =
    "读取用户当前在 WPS 中打开的活动文档(Word 文字文档)的纯文本全文,含未保存的近期修改;正文已去除格式(段落分隔保留为换行)。"
    "无需参数。仅在 WPS 加载项(任务窗格)内可用——用户正在 WPS 里与助手对话时用它获取正在编辑的文档内容;"
    "用户没有打开文档或不在 WPS 内时调用会返回可操作的错误说明。超长文档按字符上限截断(结果头部有截断标记),"
    "需要后半部分时让用户说明。";

}  // namespace

std::vector<mcp::ToolInfo> WPSBuiltinServer::Tools() {
  return {mcp::ToolInfo{"word_text", kWordTextDescription, R"({"type":"object"})"}};
}

runtime::Result<std::string> WPSBuiltinServer::Call(const runtime::Context& ctx, std::string_view tool,
                                                    std::string_view arguments) {
  if (tool != "word_text") {
    return runtime::fail(fmt::format("wps: unknown tool {} (available: word_text)", runtime::quote(tool)));
  }
  // Settings are read on each call, so changed limits apply to the next fetch; without a settings
  // function the defaults apply.
  config::Config cfg = settings_ ? settings_() : config::Config{};
  auto fetcher = std::make_shared<TurnFetcher>(bridge_, bus_, session_id_);
  // The character limit and fetch timeout come from the wps section of the config.
  auto word = agent::NewWPSDoc(fetcher, cfg.wps.word_max_chars, cfg.wps.word_fetch_timeout);
  auto result = word->Run(ctx, arguments);
  if (!result) return runtime::fail(result.error());
  // A tool result marked as an error becomes a failure whose message is its content.
  if (result->is_error) return runtime::fail(result->content);
  return result->content;
}

}  // namespace quillary::wps
