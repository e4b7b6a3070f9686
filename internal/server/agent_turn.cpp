/*
 * Builds the TurnRunner used by the chat route. For each TurnRequest it resolves the agent
 * settings, refuses when no chat provider was built, expands a skill invocation in the message,
 * and assembles the deps and the request into a shared agent::Turn. Nothing runs at this point.
 * The returned PreparedTurn carries the applied skill and a run callable that executes the turn
 * later under the caller's context; if the turn ends without an answer, it logs the error with the
 * session id and returns it.
 */
#include "server/agent_turn.h"

#include <nlohmann/json.hpp>

#include "agent/turn.h"
#include "event/bus.h"
#include "provider/provider.h"
#include "runtime/log.h"
#include "server/chat.h"
#include "skill/loader.h"

namespace quillary::server {
namespace {

// A "/skill:<name> rest" message becomes the skill's instructions followed by the rest.
skill::Invocation expandSkill(const TurnRequest& turn) {
  // With no skill loader the message passes through unchanged and the skill name is empty.
  if (!turn.skills) return {turn.message, ""};
  return turn.skills->ExpandInvocation(turn.message);
}

}  // namespace

TurnRunner agentTurnRunner() {
  return [](const TurnRequest& turn) -> runtime::Result<PreparedTurn> {
    auto settings = agent::SettingsFor(turn.cfg, turn.channels, turn.channel, turn.model, turn.effort,
                                       turn.userMemory, turn.top_k);
    // A settings failure is returned before the provider is checked.
    if (!settings) return runtime::fail(settings.error());
    // Channels exist but no provider was built over them.
    if (!turn.deps || !turn.deps->P) return runtime::fail("agent: no chat provider");

    auto invocation = expandSkill(turn);
    agent::TurnDeps deps;
    deps.provider = turn.deps->P;
    deps.rag = turn.deps->RT;
    deps.bus = turn.bus;
    // The route saves the session itself, after the turn and before the session is free again.
    deps.sessions = nullptr;
    if (turn.clock) deps.clock = turn.clock;

    agent::TurnRequest request;
    request.session = turn.session;
    request.message = invocation.text;
    // The regenerate flag follows regenerate_of: an empty id means a normal turn.
    request.regenerate = !turn.regenerate_of.empty();
    request.regenerate_of = turn.regenerate_of;
    request.paper_ids = turn.paper_ids;
    request.top_k = turn.top_k;
    request.mcp_tool = turn.mcp_tool;

    // Shared ownership lets the run callable keep the turn alive after this runner returns.
    auto agent_turn = std::make_shared<agent::Turn>(std::move(deps), std::move(*settings), std::move(request));
    PreparedTurn prepared;
    prepared.applied_skill = invocation.skill;
    // The id is copied because the TurnRequest is only borrowed for this call, and the run
    // callable outlives it.
    std::string session_id = turn.session_id;
    prepared.run = [agent_turn, session_id](const runtime::Context& ctx) -> runtime::Result<void> {
      auto outcome = agent_turn->Run(ctx);
      if (!outcome.answer) {
        runtime::logger().warn("chat turn",
                               {runtime::kv("session_id", session_id), runtime::kv("err", outcome.answer.error())});
        return runtime::fail(outcome.answer.error());
      }
      return {};
    };
    return prepared;
  };
}

}  // namespace quillary::server
