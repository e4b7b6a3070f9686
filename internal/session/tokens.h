#pragma once
// The token estimate used for the request budget, compaction and the context statistics: no
// tokenizer, just a per-character weight that is close enough for Chinese and Latin text.

#include <cstdint>
#include <string_view>

#include "provider/message.h"

namespace quillary::session {

// A CJK unified ideograph (U+4E00..U+9FFF) weighs 1/1.5, every other code point (and every byte
// that is not UTF-8) 1/4; the sum is truncated.
std::int64_t estimateTokens(std::string_view text);

// The content plus, per tool call, its name and its arguments, each estimated on its own.
std::int64_t messageTokens(const provider::Message& message);

}  // namespace quillary::session
