#pragma once
// What the chat route hands to the turn runner, and the pieces of the route that tests reach.

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "server/server.h"

namespace quillary::session {
class Session;
}

namespace quillary::server {

struct TurnRequest {
  std::string session_id;
  // Loaded for this request only; the runner adds the turn's messages, the route saves them.
  std::shared_ptr<session::Session> session;
  std::string message;
  std::vector<std::string> paper_ids;
  int top_k = 0;
  std::string model;
  std::string channel;
  std::string effort;
  std::string regenerate_of;
  std::shared_ptr<const Deps> deps;
  config::Config cfg;
  // The chat channels of this turn: the account relay's channel while it stands in for the
  // configured ones (EffectiveChannels), else the configured ones.
  std::vector<config::ChannelConfig> channels;
  std::string userMemory;
  // This turn's own bus: only the turn's stream reads it, so no stream sees another's events.
  // The stream also follows the program's shared bus, for what is published outside a turn.
  std::shared_ptr<event::Bus> bus;
  // The session's MCP proxy tool; null without an MCP manager.
  std::shared_ptr<tool::Tool> mcp_tool;
  // Expands "/skill:" messages; null without skills.
  std::shared_ptr<skill::Loader> skills;
  runtime::Clock* clock = nullptr;  // null: the real clock
};

// One server-sent-event frame: "event: <type>\ndata: <json>\n\n".
std::string sseFrame(const std::string& type, const std::string& data_json);

}  // namespace quillary::server
