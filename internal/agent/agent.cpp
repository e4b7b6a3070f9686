/*
 * Runs one chat turn as a loop of model steps over a shared session. Each step builds a request
 * from the session snapshot, the optional long-term memory and at most one steering notice. It
 * streams the completion with callbacks that publish chunks, reasoning and retries, then stores
 * the assistant message. Tool calls are run, their results are added, and the loop goes on. A step
 * without tool calls ends the turn with chat.done and context stats, unless its answer was empty
 * after the reasoning used up the token limit; the turn fails on a completion error or at
 * MaxSteps. The notice lives only in a local variable that carries over between steps, so it is
 * never stored.
 */
#include "agent/agent.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/stats.h"
#include "agent/tools.h"
#include "provider/errors.h"
#include "provider/message_json.h"
#include "agent/text_message.h"

namespace quillary::agent {

const char* const kNoticeRepeatedFailures =
    "（系统提示：工具调用已连续失败多次。请停止重试同类操作，重新检查假设；若缺少必要信息，直接向用户说明并询问，不要继续猜测。）";
const char* const kNoticeEmptyAnswer =
    "（系统提示：上一轮回复的输出长度被思考过程耗尽，没有产出任何正文。请直接输出面向用户的正文回答，不再发起新的检索或工具调用。）";
const char* const kMemoryPrefix = "以下是你需要记住的关于用户的长期记忆(由用户维护,用于个性化回答):\n";
const char* const kCutOffMark = "（回答中断，以上内容不完整）";

std::string noticeWrapUp(int steps_left) {
  return fmt::format("（系统提示：工具调用预算还剩 {} 步。请立即停止探索，基于已有信息直接给出最终回答。）", steps_left);
}

std::string noticeRetrieval(int count) {
  return fmt::format("（系统提示：本轮检索已 {} 次。请停止继续检索，基于已有材料直接作答；材料缺口如实说明即可。）", count);
}

// Reserves MaxTokens for the reply: window 8000 with MaxTokens 2000 gives 6000. When the reply
// reserve reaches the window (8000 with 9000), the whole window is used. With no window configured
// it gives 0.
std::int64_t Options::snapshotBudget() const {
  if (ContextWindow <= 0) return 0;
  std::int64_t budget = ContextWindow - MaxTokens;
  return budget <= 0 ? ContextWindow : budget;
}

Agent::Agent(std::shared_ptr<const provider::Provider> provider, std::shared_ptr<tool::Registry> tools,
             std::shared_ptr<session::Session> session, Options options, Publisher publish)
    : provider_(std::move(provider)),
      tools_(tools ? std::move(tools) : tool::NewRegistry()),
      session_(std::move(session)),
      opts_(std::move(options)),
      publish_(std::move(publish)) {
  // Only 0 is replaced; a negative value stays, and the first step fails because 0 >= MaxSteps.
  if (opts_.MaxSteps == 0) opts_.MaxSteps = kDefaultMaxSteps;
}

std::unique_ptr<Agent> New(std::shared_ptr<const provider::Provider> provider, std::shared_ptr<tool::Registry> tools,
                           std::shared_ptr<session::Session> session, Options options, Publisher publish) {
  return std::make_unique<Agent>(std::move(provider), std::move(tools), std::move(session), std::move(options),
                                 std::move(publish));
}

runtime::Result<std::string> Agent::Run(const runtime::Context& ctx, const std::string& text) {
  provider::Message msg;
  msg.role = provider::kRoleUser;
  msg.content = text;
  // The question is stored before the loop, so the first snapshot includes it and its id becomes
  // the chat.done entry.
  std::string id = session_->Add(std::move(msg));
  return runLoop(ctx, id, provider::kRoleUser);
}

runtime::Result<std::string> Agent::RunRegenerate(const runtime::Context& ctx) {
  // An empty entry id makes runLoop report the new answer itself, with role assistant, as the
  // finished entry.
  return runLoop(ctx, "", provider::kRoleAssistant);
}

std::vector<provider::Message> Agent::requestMessages(const std::string& notice) const {
  auto messages = session_->Snapshot(opts_.snapshotBudget());
  if (!opts_.Memory.empty()) {
    provider::Message memory = textMessage(provider::kRoleUser, kMemoryPrefix + opts_.Memory);
    // Memory goes right after a leading system message, or at the front when there is none; the
    // notice goes last, so it is the final user message the model reads.
    auto at = !messages.empty() && messages.front().role == provider::kRoleSystem ? messages.begin() + 1
                                                                                   : messages.begin();
    messages.insert(at, std::move(memory));
  }
  if (!notice.empty()) messages.push_back(textMessage(provider::kRoleUser, notice));
  return messages;
}

void Agent::publishError(const runtime::Error& error) const {
  nlohmann::json data = {{"error", error.message()}};
  std::string code = provider::ErrorCode(error);
  // A code from ErrorCode wins; the two local codes are checked only when it gave none, and the
  // first match is kept.
  for (std::string_view own : {provider::kRepetitionCode, provider::kToolArgumentsTooLargeCode}) {
    if (code.empty() && error.is(own)) code = std::string(own);
  }
  if (!code.empty()) data["code"] = code;
  publish_("chat.error", std::move(data));
}

void Agent::keepCutOffAnswer(const std::string& shown, const std::string& thought) {
  // When nothing reached the user, the session is left unchanged, so a failed step adds no
  // message.
  if (shown.empty() && thought.empty()) return;
  provider::Message answer;
  answer.role = provider::kRoleAssistant;
  // The mark is part of the text, so the user sees it on reload and the model in later turns.
  answer.content = shown.empty() ? std::string(kCutOffMark) : shown + "\n\n" + kCutOffMark;
  answer.thinking = thought;
  answer.model = opts_.Model;
  session_->Add(std::move(answer));
}

void Agent::publishContextStats() {
  std::vector<provider::ToolDef> sys_tools, mcp_tools;
  splitToolsBySource(last_tool_defs_, sys_tools, mcp_tools);
  auto stats = computeContextStats(last_messages_, session_->Sections(), sys_tools, mcp_tools, last_usage_,
                                   opts_.ContextWindow);
  // The session's own cache rate replaces the computed one only when the session reports a value.
  if (auto rate = session_->SessionCacheRate()) stats.cache_hit_rate = *rate;
  session_->AttachContextStats(stats);
  // The stats are attached to the session even without a bus; only the event is skipped.
  if (!publish_.has_bus()) return;
  publish_("chat.context_stats", nlohmann::json::parse(provider::context_stats_to_json(stats).dump()));
}

namespace {

// Each call to a tool whose name starts with "rag_" counts toward the retrieval notice.
bool isRetrievalTool(const std::string& name) { return name.size() >= 4 && name.starts_with("rag_"); }

}  // namespace

runtime::Result<std::string> Agent::runLoop(const runtime::Context& ctx, const std::string& entry_id,
                                            const std::string& entry_role) {
  // The notice carries over between steps. Only the rules below replace it, and only a tool
  // success clears it, and then only when it is the repeated-failure notice.
  std::string notice;
  int retrievals = 0;
  int failure_streak = 0;
  for (int step = 0;; ++step) {
    // With MaxSteps 3, steps 0, 1 and 2 each send a request, and the check fails at step 3.
    if (step >= opts_.MaxSteps) {
      runtime::Error err(fmt::format("agent: max steps ({}) reached", opts_.MaxSteps));
      publishError(err);
      return runtime::fail(err);
    }
    publish_("chat.step_start", {{"step", step}});

    // The wrap-up notice fires only at step MaxSteps-3, which is step 47 for 50. It beats the
    // retrieval notice at that step and stays set afterwards unless a later rule replaces it.
    if (opts_.MaxSteps - step == 3) {
      notice = noticeWrapUp(3);
    } else if (retrievals >= 10) {
      notice = noticeRetrieval(retrievals);
    }

    provider::Request request;
    request.messages = requestMessages(notice);
    request.tools = toolDefsOf(*tools_);
    request.model = opts_.Model;
    request.max_tokens = opts_.MaxTokens;
    request.reasoning_effort = opts_.ReasoningEffort;
    request.temperature = opts_.Temperature;
    request.channel = opts_.Channel;
    // Kept for publishContextStats and the accessors; the usage is reset so a step without usage
    // never shows the previous step's figures.
    last_messages_ = request.messages;
    last_tool_defs_ = request.tools;
    last_usage_ = {};

    std::optional<citation::Guard> guard;
    // Each step gets a fresh guard from the factory, while the rewrite counts add up across the
    // turn in CiteTotals.
    if (opts_.AnswerGuard) guard.emplace(opts_.AnswerGuard->Step());
    // What this step put in front of the user; retries come only before anything was shown.
    std::string shown, thought;
    provider::CompletionCallbacks callbacks;
    callbacks.on_content = [&](const std::string& piece) {
      // The guard may hold text back; an empty result publishes nothing and adds nothing to shown.
      std::string text = guard ? guard->Feed(piece) : piece;
      if (text.empty()) return;
      shown += text;
      publish_("chat.chunk", {{"text", std::move(text)}});
    };
    callbacks.on_thinking = [&](const std::string& piece) {
      thought += piece;
      publish_("chat.thinking", {{"text", piece}});
    };
    callbacks.on_retry = [&](int attempt, int max, const runtime::Error& err) {
      publish_("chat.retry", {{"scope", "llm"}, {"attempt", attempt}, {"max", max}, {"error", err.message()}});
    };

    auto completion = provider::runCompletion(ctx, *provider_, opts_.Repetition, request, callbacks, *clock_);
    if (!completion) {
      runtime::Error err = completion.error();
      publishError(err);
      // A loop is no answer worth keeping; anything else the user saw stays, marked.
      if (!err.is(provider::kRepetitionCode)) keepCutOffAnswer(shown, thought);
      // The prefix is added after publishError, so the chat.error event carries the unprefixed
      // message while the returned error has "agent: stream: " in front.
      if (provider::is_stream_first_err(err)) err = err.rewrap("agent: stream: " + err.message());
      return runtime::fail(err);
    }

    if (completion->has_usage) {
      last_usage_ = completion->usage;
      // The reported prompt count is what contextTokens in compaction prefers over its own
      // estimate.
      session_->SetPromptTokens(completion->usage.prompt_tokens);
    }
    std::string content = std::move(completion->content);
    if (guard) {
      // The final text is rewritten in full by the guard, so the stored content can differ from
      // the streamed chunks.
      content = guard->Rewrite(content);
      cite_normalized_ += guard->normalized;
      cite_stripped_ += guard->stripped;
    }

    provider::Message answer;
    answer.role = provider::kRoleAssistant;
    answer.content = content;
    answer.thinking = completion->thinking;
    answer.tool_calls = completion->tool_calls;
    // Arguments that are no JSON are kept short: they fail, and are sent back on every later turn.
    for (auto& call : answer.tool_calls) call.arguments = shownArguments(call.arguments);
    answer.model = opts_.Model;
    // Usage is stored only when it has a non-zero token count.
    if (completion->has_usage &&
        (completion->usage.prompt_tokens != 0 || completion->usage.completion_tokens != 0)) {
      answer.usage = completion->usage;
    }
    std::string answer_id = session_->Add(std::move(answer));

    if (!completion->tool_calls.empty()) {
      auto add = [this](provider::Message m) { return session_->Add(std::move(m)); };
      auto publish = [this](std::string_view type, nlohmann::json data) { publish_(type, std::move(data)); };
      // flags holds one entry per call, true when that call failed.
      auto flags = execToolCalls(ctx, *tools_, publish, answer_id, completion->tool_calls, add);
      for (const auto& call : completion->tool_calls) {
        if (isRetrievalTool(call.name)) ++retrievals;
      }
      bool any_ok = false;
      for (bool failed : flags) any_ok = any_ok || !failed;
      // One successful call resets the streak; three steps in a row where every call failed set
      // the repeated-failure notice, which stays until a call succeeds.
      if (any_ok) {
        if (notice == kNoticeRepeatedFailures) notice.clear();
        failure_streak = 0;
      } else if (++failure_streak >= 3) {
        notice = kNoticeRepeatedFailures;
      }
      continue;
    }

    // One more step is asked for when the answer is empty, there was reasoning, and the completion
    // used the whole limit, for example 50 tokens with MaxTokens 50. The notice check allows this
    // only once in a row; a second empty answer ends the turn with empty text.
    if (content.empty() && !completion->thinking.empty() && notice != kNoticeEmptyAnswer && opts_.MaxTokens >= 1 &&
        completion->has_usage && completion->usage.completion_tokens >= opts_.MaxTokens) {
      notice = kNoticeEmptyAnswer;
      continue;
    }

    // For Run the finished entry is the user's question with role user; for RunRegenerate it is
    // the new answer.
    std::string done_id = entry_id.empty() ? answer_id : entry_id;
    std::string done_role = entry_id.empty() ? std::string(provider::kRoleAssistant) : entry_role;
    nlohmann::json versions = nlohmann::json::array();
    for (const auto& v : session_->SiblingVersions(done_id)) versions.push_back({{"id", v.id}, {"leaf_id", v.leaf_id}});
    publish_("chat.done", {{"entry_id", done_id}, {"entry_role", done_role}, {"versions", std::move(versions)}});
    // Context stats are published after chat.done, so they are the turn's last event.
    publishContextStats();
    return content;
  }
}

}  // namespace quillary::agent
