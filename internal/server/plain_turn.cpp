/*
 * Builds the tool-less turn runner, a lambda that refuses to run without a provider and at least
 * one configured channel. Unless the turn regenerates an existing reply, it records the user's
 * message in the session, then sends the system content and the session's active path to the
 * provider as one streamed request. Streamed text and thinking are forwarded to the event bus as
 * they arrive. On completion the assistant reply, with both parts and the model used, is added to
 * the session and announced with its entry id. Any failure publishes chat.error and returns a
 * failed result without saving a reply.
 */
#include "server/plain_turn.h"

#include "event/bus.h"
#include "provider/provider.h"
#include "runtime/json.h"
#include "server/chat.h"
#include "session/session.h"

namespace quillary::server {

TurnRunner plainTurnRunner() {
  return [](const runtime::Context& ctx, const TurnRequest& turn) -> runtime::Result<void> {
    // Every failure leaves through here, so bus subscribers always get a chat.error, with a "code"
    // only when one is given, alongside the failed result.
    auto fail = [&](const std::string& message, const std::string& code = "") -> runtime::Result<void> {
      nlohmann::json data{{"error", message}};
      if (!code.empty()) data["code"] = code;
      turn.bus->Publish("chat.error", data);
      return runtime::fail(message);
    };
    if (!turn.deps || !turn.deps->P || turn.cfg.llm.channels.empty()) {
      return fail("未登录且未配置模型渠道,请先登录", "login_required");
    }
    // For a regeneration no user message is added; the request is built from the active path as it
    // stands.
    if (turn.regenerate_of.empty()) {
      provider::Message user;
      user.role = provider::kRoleUser;
      user.content = turn.message;
      user.timestamp = std::chrono::system_clock::now();
      turn.session->Add(user);
    }
    provider::Request request;
    if (auto system = turn.session->systemContent(); !system.empty()) {
      provider::Message sys;
      sys.role = provider::kRoleSystem;
      sys.content = system;
      request.messages.push_back(sys);
    }
    for (auto& m : turn.session->ActivePath()) request.messages.push_back(std::move(m));
    // An empty per-turn model falls back to the configured one; the reply records whichever was
    // sent.
    request.model = turn.model.empty() ? turn.cfg.llm.model : turn.model;
    request.channel = turn.channel;
    request.max_tokens = static_cast<int>(turn.cfg.llm.max_tokens);
    turn.bus->Publish("chat.step_start", nlohmann::json{{"step", 1}});
    auto stream = turn.deps->P->Stream(ctx, request);
    if (!stream) return fail(stream.error().message());
    std::string answer, thinking;
    // Reads until Receive yields nothing. Empty content or thinking chunks and other chunk types
    // are skipped, while an error chunk ends the turn at once and discards the partial answer.
    while (auto chunk = (*stream)->Receive(ctx)) {
      if (chunk->type == provider::ChunkContent && !chunk->content.empty()) {
        answer += chunk->content;
        turn.bus->Publish("chat.chunk", nlohmann::json{{"content", chunk->content}});
      } else if (chunk->type == provider::ChunkThinking && !chunk->thinking.empty()) {
        thinking += chunk->thinking;
        turn.bus->Publish("chat.thinking", nlohmann::json{{"content", chunk->thinking}});
      } else if (chunk->type == provider::ChunkError) {
        return fail(chunk->err.message());
      }
    }
    // Checked after the stream ends, so a turn canceled mid-stream saves nothing even if text has
    // arrived.
    if (ctx.done()) return fail("context canceled");
    provider::Message reply;
    reply.role = provider::kRoleAssistant;
    reply.content = answer;
    reply.thinking = thinking;
    reply.model = request.model;
    reply.timestamp = std::chrono::system_clock::now();
    std::string id = turn.session->Add(reply);
    turn.bus->Publish("chat.done", nlohmann::json{{"entry_id", id}, {"entry_role", "assistant"}});
    return {};
  };
}

}  // namespace quillary::server
