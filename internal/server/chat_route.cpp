// POST /api/chat: one turn per session, answered with a server-sent-event stream of the turn's
// events; POST /api/chat/confirm.

#include <thread>

#include <nlohmann/json.hpp>

#include "agent/gate.h"
#include "agent/publisher.h"
#include "agent/turn.h"
#include "errreport/reporter.h"
#include "errreport/trail.h"
#include "event/bus.h"
#include "httpd/json_writer.h"
#include "httpd/request_json.h"
#include "relay/relay.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/chat.h"
#include "server/top_k.h"
#include "session/ids.h"
#include "session/manager.h"
#include "session/title.h"

namespace quillary::server {
namespace {

constexpr std::size_t kMaxChatBody = 8 << 20;
// How long a stream passes on what its cancelled turn still publishes when the program ends.
constexpr auto kShutdownDrain = std::chrono::seconds(3);
constexpr const char* kShutdownText = "程序正在退出,本轮对话已中止,已生成的内容已保存";

std::vector<std::string> string_list(const runtime::Json& body, const char* key, bool* ok) {
  std::vector<std::string> out;
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return out;
  if (!it->is_array()) {
    *ok = false;
    return out;
  }
  for (const auto& v : *it) {
    if (!v.is_string()) {
      *ok = false;
      return out;
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

bool nonempty_list(const runtime::Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_array() && !it->empty();
}


}  // namespace

std::string sseFrame(const std::string& type, const std::string& data_json) {
  std::string out;
  out.reserve(type.size() + data_json.size() + 16);
  out += "event: ";
  out += type;
  out += "\ndata: ";
  out += data_json;
  out += "\n\n";
  return out;
}

void Server::handleChat(httpd::Request& req, httpd::Response& res) {
  auto parsed = httpd::readJSONObject(req, kMaxChatBody);
  if (!parsed) return httpd::writeBodyRefusal(res, parsed.error());
  runtime::Json& body = *parsed;
  bool ok = true;
  // Taken out of the body, not copied: the message may be megabytes.
  auto str = [&](const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string()) {
      ok = false;
      return std::string();
    }
    return std::move(it->get_ref<std::string&>());
  };
  TurnRequest turn;
  turn.message = str("message");
  turn.session_id = str("session_id");
  std::string edit_of = str("edit_of");
  turn.regenerate_of = str("regenerate_of");
  turn.model = str("model");
  turn.channel = str("channel");
  turn.effort = str("effort");
  turn.paper_ids = string_list(body, "paper_ids", &ok);
  TopK top_k = topKMember(body, &turn.top_k);
  if (!ok || top_k == TopK::NotInteger) return httpd::writeError(res, 400, "invalid json");
  if (top_k == TopK::OutOfRange) return httpd::writeError(res, 400, topKRangeError());
  if (nonempty_list(body, "images") || nonempty_list(body, "attachments") || nonempty_list(body, "videos")) {
    return httpd::writeError(res, 400, "图片/附件/视频输入已下线,仅支持文本消息(ADR-069)");
  }
  if (turn.message.empty() && turn.regenerate_of.empty()) return httpd::writeError(res, 400, "message required");
  if (!edit_of.empty() && !turn.regenerate_of.empty()) {
    return httpd::writeError(res, 400, "edit_of and regenerate_of are mutually exclusive");
  }
  if (!session::valid_session_id(turn.session_id)) return httpd::writeError(res, 400, "invalid session_id");
  switch (claimChat(turn.session_id, req.ctx)) {
    case TurnDrain::Claim::Claimed:
      break;
    case TurnDrain::Claim::Busy:
      return httpd::writeError(res, 409, "chat already in progress for this session");
    case TurnDrain::Claim::WritesStopped:
      return httpd::writeError(res, 503, "migrating");
  }
  // From here the mark is released by the turn task once the session is saved, or on the way
  // out of a refusal below.
  std::string sid = turn.session_id;
  auto release = [&] { releaseChat(sid); };

  auto loaded = sessions_->GetOrCreate(sid, session::deriveSessionTitle(turn.message));
  if (!loaded) {
    release();
    return httpd::writeError(res, 500, loaded.error().message());
  }
  turn.session = *loaded;
  if (turn.session->Meta().archived_at) {
    release();
    return httpd::writeJSON(res, 400, nlohmann::ordered_json{{"error", "会话已归档,恢复后才能继续对话"}, {"code", "session_archived"}});
  }
  if (!edit_of.empty()) {
    if (auto r = turn.session->EditFork(edit_of); !r) {
      runtime::logger().warn("edit fork rejected", {runtime::kv("session_id", sid), runtime::kv("err", r.error())});
      release();
      return httpd::writeError(res, 400, "仅支持编辑最后一条提问,可能会话已更新,请刷新后重试");
    }
  }
  if (!turn.regenerate_of.empty()) {
    if (auto r = turn.session->RegenerateFork(turn.regenerate_of); !r) {
      runtime::logger().warn("regenerate fork rejected",
                             {runtime::kv("session_id", sid), runtime::kv("err", r.error())});
      release();
      return httpd::writeError(res, 400, "仅最后一轮回复可重新生成,可能会话已更新,请刷新后重试");
    }
  }
  if (!runTurn_) {
    release();
    return httpd::writeError(res, 503, "chat_disabled");
  }
  auto [cfg, memory] = snapshotConfig();
  turn.cfg = std::move(cfg);
  turn.userMemory = std::move(memory);
  // Signed in through the account relay, the relay's channel carries the chat.
  turn.channels = EffectiveChannels(turn.cfg);
  turn.deps = deps();
  // The turn waits for a stream that is slow to read rather than dropping its answer.
  turn.bus = event::New(event::WhenFull::Wait);
  turn.mcp_tool = mcpTool(sid, turn.bus);
  turn.skills = skills_;
  turn.clock = clock_;
  auto prepared = runTurn_(turn);
  if (!prepared) {
    release();
    const auto& err = prepared.error();
    if (err.is(agent::kLoginRequiredCode)) {
      std::string text = err.message();
      if (!callbacks_.settingsNotice.empty()) text += ";" + callbacks_.settingsNotice;
      return httpd::writeJSON(res, 401, nlohmann::ordered_json{{"error", text}, {"code", std::string(agent::kLoginRequiredCode)}});
    }
    return httpd::writeError(res, 400, err.message());
  }

  // Subscribed before the turn starts, so the stream misses none of its events. The stream also
  // carries what is published on the shared bus meanwhile, such as the retrieval client's retries.
  auto subscription = std::make_shared<event::Subscription>(turn.bus->Subscribe());
  auto shared = std::make_shared<event::Subscription>(bus_->Join(subscription->shared_queue()));
  if (!prepared->applied_skill.empty()) {
    turn.bus->Publish("chat.skill_applied", nlohmann::json{{"skill", prepared->applied_skill},
                                                           {agent::kSessionIDKey, sid}});
  }
  res.status = 200;
  res.set_header("Content-Type", "text/event-stream");
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Connection", "keep-alive");
  runtime::Context turn_ctx = req.ctx;
  auto self = shared_from_this();
  // Taken while the turn still holds its session, so a program that stops the turns also
  // waits for this stream.
  auto sending = turns_->holdStream();
  auto session = turn.session;
  auto work = std::make_shared<std::function<runtime::Result<void>(const runtime::Context&)>>(std::move(prepared->run));
  const char* action = turn.regenerate_of.empty() ? "chat_send" : "chat_regen";
  auto started = std::chrono::steady_clock::now();
  // The task keeps the turn's bus alive to the end: a bus that goes away closes the stream's
  // queue, and the stream must not end before the session is saved and free again.
  std::thread([self, work, session, subscription, shared, bus = turn.bus, turn_ctx, sid, action, started]() mutable {
    bool ok = !*work || (*work)(turn_ctx).has_value();
    work.reset();
    if (auto reporter = self->errReport()) {
      errreport::Add(reporter->Trail.get(), action, "session", ok, std::chrono::steady_clock::now() - started);
    }
    if (auto saved = self->sessions_->Save(*session); !saved) {
      runtime::logger().warn("save session", {runtime::kv("session_id", sid), runtime::kv("err", saved.error())});
      // Before the stream ends: the turn must not read as done when it was not stored.
      agent::PublishSaveFailure(agent::Publisher(bus, sid), saved.error());
    }
    // Only now may another turn of the session start: it will load what was just saved.
    self->releaseChat(sid);
    // Closing the queue ends the stream once the events already queued are written.
    shared->Cancel();
    subscription->Cancel();
    bus.reset();
  }).detach();

  res.stream = [self, subscription, turn_ctx, sending](httpd::StreamWriter& writer) {
    auto& queue = subscription->queue();
    // However the stream ends, the turn is no longer held for it.
    struct Abandon {
      event::Queue& queue;
      ~Abandon() { queue.abandon(); }
    } abandon{queue};
    bool saw_done = false;
    // Once the program is ending, what the cancelled turn still publishes (until it has saved)
    // is passed on for a while, then the stream says why it ends.
    std::optional<std::chrono::steady_clock::time_point> closing;
    while (true) {
      if (turn_ctx.done() && !closing) {
        if (!self->stopping_.load()) return;  // the client went away
        closing = std::chrono::steady_clock::now() + kShutdownDrain;
      }
      auto wait = closing ? runtime::Context().with_deadline(*closing) : turn_ctx.with_timeout(std::chrono::seconds(15));
      auto event = queue.pop(wait);
      if (!event) {
        if (queue.finished() || closing) break;
        if (turn_ctx.done()) continue;
        // Nothing for a while: a comment line keeps proxies quiet and finds a vanished client.
        if (!writer.write(":\n\n")) return turn_ctx.cancel();
        continue;
      }
      if (event->type == "chat.done") saw_done = true;
      self->noteStreamedEvent(*event);
      if (!writer.write(sseFrame(event->type, event::data_json(*event)))) return turn_ctx.cancel();
    }
    if (saw_done) return;
    if (closing) {
      writer.write(sseFrame("chat.error", runtime::to_api_json(runtime::Json{{"error", kShutdownText}, {"code", "shutdown"}})));
    } else {
      writer.write(sseFrame("chat.done", "null"));
    }
  };
  res.on_finish = [turn_ctx, subscription] {
    turn_ctx.cancel();
    subscription->queue().abandon();
  };
}

void Server::noteStreamedEvent(const event::Event& event) {
  if (event.type == "chat.retry") {
    if (auto reporter = errReport()) {
      errreport::Add(reporter->Trail.get(), "chat_retry", "session", true, std::chrono::nanoseconds(0));
    }
  }
  blockRelayUserFromEvent(event);
}

void Server::blockRelayUserFromEvent(const event::Event& event) {
  if (event.type != "chat.error" || !event.data || !event.data->is_object()) return;
  auto code = event.data->find("code");
  if (code != event.data->end() && code->is_string() && code->get_ref<const std::string&>() == relay::kRelayUserBannedCode) {
    blockRelayUser(std::string(relay::kRelayUserBannedCode));
  }
}

void Server::handleChatConfirm(httpd::Request& req, httpd::Response& res) {
  auto parsed = httpd::readJSONObject(req, 1 << 20);
  if (!parsed) return httpd::writeBodyRefusal(res, parsed.error());
  const auto& body = *parsed;
  auto text = [&](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto approve = body.find("approve");
  if (approve != body.end() && !approve->is_boolean() && !approve->is_null()) return httpd::writeError(res, 400, "invalid json");
  bool approved = approve != body.end() && approve->is_boolean() && approve->get<bool>();
  std::shared_ptr<agent::SessionGate> gate;
  if (text("tool") == "mcp") {
    std::lock_guard lock(mcpGatesMu_);
    if (auto it = mcpGates_.find(text("session_id")); it != mcpGates_.end()) gate = it->second;
  }
  // An answer counts only while a call of that session waits for it: a stray or replayed click
  // can never approve a call the user has not yet been shown.
  if (!gate || !gate->Release(approved)) return httpd::writeError(res, 404, "no pending confirmation for this session");
  httpd::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace quillary::server
