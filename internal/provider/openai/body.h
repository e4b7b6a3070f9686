#pragma once
// The wire body of a streamed chat-completions request.

#include <optional>
#include <string>
#include <vector>

#include "provider/message.h"
#include "provider/request.h"
#include "runtime/error.h"

namespace quillary::provider::openai {

// Fails only when something cannot be encoded (a tool schema that is not JSON).
runtime::Result<std::string> buildBody(const std::vector<Message>& messages, const std::string& model, int max_tokens,
                                       const std::vector<ToolDef>& tools, const std::string& reasoning_effort,
                                       std::optional<double> temperature);

// "data:image/png;base64,..." for a .png, .jpg or .jpeg file (extension in any case).
runtime::Result<std::string> imageDataURL(const std::string& path);

// Images larger than this are refused rather than read into memory.
inline constexpr std::uint64_t kMaxImageBytes = 32ull << 20;

}  // namespace quillary::provider::openai
