#pragma once
// The tools of a turn and the execution of one step's tool calls: confirmations one at a time in
// call order, then every permitted call at once, then results reported and stored in call order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "provider/message.h"
#include "provider/request.h"
#include "runtime/context.h"
#include "tool/tool.h"

namespace quillary::agent {

using PublishFn = std::function<void(std::string_view type, nlohmann::json data)>;
using AddMessageFn = std::function<std::string(provider::Message message)>;

// `first` (when present), then each present tool of `more`; a later tool replaces an earlier
// one of the same name.
std::shared_ptr<tool::Registry> BuildTools(std::shared_ptr<tool::Tool> first,
                                           const std::vector<std::shared_ptr<tool::Tool>>& more);

// One definition per tool, in name order.
std::vector<provider::ToolDef> toolDefsOf(const tool::Registry& registry);

bool needsConfirm(const tool::Tool& tool, std::string_view arguments);

// Why a call's arguments are no JSON (too deep, or not JSON at all); none when they are, or
// when they are blank, which the tool judges itself.
std::optional<std::string> unreadableArguments(std::string_view arguments);
// The arguments as they are shown to the user, stored and sent back to the model: unchanged
// when they are JSON, otherwise their first thousand characters or so.
std::string shownArguments(const std::string& arguments);

// Runs one step's calls. `anchor_id` is the id of the assistant message that asked for them.
// A call whose arguments are no JSON fails at once, without asking the user or running.
// Returns, per call in call order, whether its result is an error.
std::vector<bool> execToolCalls(const runtime::Context& ctx, const tool::Registry& registry, const PublishFn& publish,
                                const std::string& anchor_id, const std::vector<provider::ToolCall>& calls,
                                const AddMessageFn& add);

}  // namespace quillary::agent
