#pragma once
// A chat turn without tools: the conversation so far goes to the provider and the streamed
// answer comes back as chat events. The shell uses it until the agent's turn loop is wired.

#include "server/server.h"

namespace quillary::server {

TurnRunner plainTurnRunner();

}  // namespace quillary::server
