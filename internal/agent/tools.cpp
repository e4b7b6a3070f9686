/*
 * Builds a turn's tool registry and runs one step's tool calls in four passes over per-call slots:
 * resolve and announce, confirm in call order, run, then report and store in call order. A slot
 * whose tool pointer is null already holds its final outcome; that is how unknown tools, arguments
 * that are no JSON and refused confirmations skip the later passes. Arguments are shown as written
 * when they are JSON and cut to their head otherwise.
 */
#include "agent/tools.h"

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/format.h"
#include "runtime/json.h"
#include "runtime/utf8.h"

namespace quillary::agent {

std::shared_ptr<tool::Registry> BuildTools(std::shared_ptr<tool::Tool> first,
                                           const std::vector<std::shared_ptr<tool::Tool>>& more) {
  auto registry = tool::NewRegistry();
  // The registry replaces a tool of the same name, so a tool in `more` overrides `first`.
  if (first) registry->Add(std::move(first));
  for (const auto& t : more) {
    if (t) registry->Add(t);
  }
  return registry;
}

std::vector<provider::ToolDef> toolDefsOf(const tool::Registry& registry) {
  std::vector<provider::ToolDef> defs;
  for (const auto& name : registry.Names()) {
    // The name comes from the registry itself, so the lookup finds a tool.
    auto t = registry.Get(name);
    provider::ToolDef def;
    def.function = {t->Name(), t->Description(), t->Parameters()};
    defs.push_back(std::move(def));
  }
  return defs;
}

bool needsConfirm(const tool::Tool& t, std::string_view arguments) {
  // A per-call answer takes precedence over the tool-wide one, for a tool that offers both.
  if (auto* per_call = dynamic_cast<const tool::CallConfirmer*>(&t)) return per_call->NeedsConfirmationFor(arguments);
  if (auto* confirmer = dynamic_cast<const tool::Confirmer*>(&t)) return confirmer->NeedsConfirmation();
  return false;
}

namespace {

// Of arguments that are no JSON, the characters kept: enough for the model and the user to see the
// mistake, never megabytes echoed, stored and sent back on every later turn.
constexpr std::size_t kUnreadableArgumentsKept = 1024;

}  // namespace

std::optional<std::string> unreadableArguments(std::string_view arguments) {
  // Blank arguments are left for the tool to judge.
  if (arguments.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  // The shape check and the parser's accept both run without building a value; only when one of
  // them objects is parse_json run, to obtain the reason, such as a syntax error or nesting deeper
  // than its limit.
  if (runtime::JsonShapeCheck().feed(arguments) == runtime::JsonShapeCheck::Verdict::Fits &&
      nlohmann::json::accept(arguments)) {
    return std::nullopt;
  }
  auto parsed = runtime::parse_json(arguments);
  return parsed ? std::nullopt : std::optional(parsed.error().message());
}

std::string shownArguments(const std::string& arguments) {
  // Arguments up to 1024 characters are returned whole even when unreadable; only longer
  // unreadable ones are cut, e.g. 5000 'x' becomes 1024 characters plus a note of the 5000 bytes.
  if (arguments.size() <= kUnreadableArgumentsKept || !unreadableArguments(arguments)) return arguments;
  return runtime::truncate_runes(arguments, kUnreadableArgumentsKept) + fmt::format("(共 {} 字节)", arguments.size());
}

namespace {

struct Outcome {
  tool::Result res;
  std::optional<runtime::Error> err;
};

struct Slot {
  std::shared_ptr<tool::Tool> tool;  // null: not registered or refused; the outcome is final
  Outcome outcome;
};

Outcome runOne(const runtime::Context& ctx, tool::Tool& t, const provider::ToolCall& call, const std::string& anchor) {
  runtime::Result<tool::Result> r;
  // Only a CallTool receives the call id and the anchor message id; other tools get the arguments
  // alone.
  if (auto* call_tool = dynamic_cast<tool::CallTool*>(&t)) {
    r = call_tool->RunCall(ctx, tool::Call{call.id, anchor, call.arguments});
  } else {
    r = t.Run(ctx, call.arguments);
  }
  // A failure is kept apart from the result so the report can prefix its message as a tool error.
  if (!r) return {{}, r.error()};
  return {std::move(*r), std::nullopt};
}

}  // namespace

std::vector<bool> execToolCalls(const runtime::Context& ctx, const tool::Registry& registry, const PublishFn& publish,
                                const std::string& anchor_id, const std::vector<provider::ToolCall>& calls,
                                const AddMessageFn& add) {
  // One slot per call, by position, so results can be reported in call order whatever order they
  // finish in.
  std::vector<Slot> slots(calls.size());

  // Resolve, and announce every call before anything is confirmed or run.
  std::vector<std::string> shown(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
    slots[i].tool = registry.Get(call.name);
    // Computed once and reused by both the announcement and the confirmation event.
    shown[i] = shownArguments(call.arguments);
    if (!slots[i].tool) {
      // The error result lists the registered names, so the model can pick a valid one next time.
      slots[i].outcome.res = {fmt::format("unknown tool {}; available: {}", runtime::quote(call.name),
                                          runtime::format_list(registry.Names())),
                              true, {}};
    } else if (auto unreadable = unreadableArguments(call.arguments)) {
      // Nothing to confirm: the call cannot run as the model wrote it.
      slots[i].outcome.res = {fmt::format("{}: 参数不是合法 JSON,未执行: {}", call.name, *unreadable), true, {}};
      // Cleared so the call is neither confirmed nor run.
      slots[i].tool = nullptr;
    }
    // Every call is announced, failed ones included, before any confirmation is asked.
    publish("chat.tool_call", {{"name", call.name}, {"id", call.id}, {"args", shown[i]}});
  }

  // Confirm one call at a time, in call order.
  for (size_t i = 0; i < calls.size(); ++i) {
    auto& slot = slots[i];
    if (!slot.tool || !needsConfirm(*slot.tool, calls[i].arguments)) continue;
    auto* confirmer = dynamic_cast<tool::Confirmer*>(slot.tool.get());
    if (!confirmer) continue;
    publish("chat.confirm_needed", {{"tool", calls[i].name}, {"id", calls[i].id}, {"args", shown[i]}});
    // Blocks until answered, so the next call's confirmation event is published only after this
    // one is settled.
    auto allowed = confirmer->AwaitConfirmation(ctx);
    if (!allowed) {
      // The refusal reason from the confirmer is quoted in the result the model sees, and the call
      // does not run.
      slot.outcome.res = {fmt::format("{}: 用户未放行本次执行({}),命令未运行;请改用其他方式或向用户说明", calls[i].name,
                                      allowed.error().message()),
                          true, {}};
      slot.tool = nullptr;
    }
  }

  // Run every permitted call at once; each task writes only its own slot, and the joins order
  // the writes before the reads below.
  {
    // The jthreads are joined when this block ends, before any slot is read.
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (!slots[i].tool) continue;
      // The test is on the number of calls, not on how many survived: a single call runs on this
      // thread with no thread started.
      if (calls.size() == 1) {
        slots[i].outcome = runOne(ctx, *slots[i].tool, calls[i], anchor_id);
        continue;
      }
      // i is captured by value and each task writes only slots[i].
      tasks.emplace_back([&, i] { slots[i].outcome = runOne(ctx, *slots[i].tool, calls[i], anchor_id); });
    }
  }

  // Report and store in call order.
  std::vector<bool> flags(calls.size());
  std::vector<std::string> images;
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& out = slots[i].outcome;
    // A tool failure is reported with a "tool error: " prefix and always counts as an error.
    std::string content = out.err ? "tool error: " + out.err->message() : out.res.content;
    bool is_error = out.err ? true : out.res.is_error;
    flags[i] = is_error;
    publish("chat.tool_result", {{"name", calls[i].name}, {"id", calls[i].id}, {"content", content}, {"is_error", is_error}});
    provider::Message msg;
    msg.role = provider::kRoleTool;
    msg.content = std::move(content);
    msg.tool_call_id = calls[i].id;
    msg.name = calls[i].name;
    add(std::move(msg));
    // Images come only from successful results; those of an error result are dropped.
    if (!is_error) images.insert(images.end(), out.res.images.begin(), out.res.images.end());
  }
  // All collected images go in one user message after every tool message, in call order, and its
  // text states their count.
  if (!images.empty()) {
    provider::Message msg;
    msg.role = provider::kRoleUser;
    msg.content = fmt::format("[附图] 上方工具结果命中片段所在页含图,共 {} 张随本消息附上,可直接读取图中内容。", images.size());
    msg.image_refs = std::move(images);
    add(std::move(msg));
  }
  return flags;
}

}  // namespace quillary::agent
