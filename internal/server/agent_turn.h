#pragma once
// The chat route's turn runner over the agent library: resolves the model, channel and effort
// from the request and the settings, expands a skill invocation, builds the agent's turn with
// its tools, and hands back the work to run on the turn's task.

#include "server/server.h"

namespace quillary::server {

TurnRunner agentTurnRunner();

}  // namespace quillary::server
