#pragma once
// One streamed event of the chat-completions protocol, decoded from a data line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::provider::openai {

struct ToolCallFragment {
  std::int64_t index = 0;
  std::string id;
  std::string name;
  std::string arguments;  // a piece of the arguments' JSON text
};

struct Delta {
  std::string finish_reason;  // of the choice; set on its last event
  std::string content;
  std::string reasoning_content;
  std::string reasoning;
  std::vector<ToolCallFragment> tool_calls;
};

// Usage as endpoints report it; the optional counters tell absence from a present 0.
struct UsageRaw {
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::optional<std::int64_t> cached_tokens;  // prompt_tokens_details.cached_tokens
  std::optional<std::int64_t> prompt_cache_hit_tokens;
  std::optional<std::int64_t> prompt_cache_miss_tokens;
  std::optional<std::int64_t> cache_hit_tokens;
  std::optional<std::int64_t> cache_miss_tokens;
};

struct StreamErrorBody {
  std::string message;
  std::string type;
};

struct SseEvent {
  std::vector<Delta> choices;  // the delta of each choice, in order
  std::optional<UsageRaw> usage;
  std::optional<StreamErrorBody> error;
};

// Decodes one data payload. Unknown keys are ignored, missing or null ones keep their zero
// value, keys match without regard to ASCII case; malformed JSON, trailing bytes, a known member
// of the wrong type, a non-integer count or nesting deeper than a fixed limit fail the whole
// event. Invalid UTF-8 inside strings becomes U+FFFD. `out` is overwritten.
bool decode_sse_event(std::string_view payload, SseEvent& out);

}  // namespace quillary::provider::openai
