#pragma once
// How full the model's context is after a turn and what fills it.

#include <cstdint>
#include <vector>

#include "prompt/section.h"
#include "provider/message.h"
#include "provider/request.h"

namespace quillary::agent {

// The estimate of the compact JSON of `defs` as a request carries it; 0 when empty or when it
// cannot be written.
std::int64_t toolDefTokens(const std::vector<provider::ToolDef>& defs);

// Definitions of the tool named "mcp" apart from all others, each group in its given order.
void splitToolsBySource(const std::vector<provider::ToolDef>& defs, std::vector<provider::ToolDef>& sys_tools,
                        std::vector<provider::ToolDef>& mcp_tools);

provider::ContextStats computeContextStats(const std::vector<provider::Message>& messages,
                                           const std::vector<prompt::Section>& sections,
                                           const std::vector<provider::ToolDef>& sys_tools,
                                           const std::vector<provider::ToolDef>& mcp_tools,
                                           const provider::Usage& usage, std::int64_t context_window);

}  // namespace quillary::agent
