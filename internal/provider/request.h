#pragma once
// What the agent hands to a backend for one completion, and the pieces streamed back.

#include <optional>
#include <string>
#include <vector>

#include "provider/message.h"
#include "runtime/error.h"

namespace quillary::provider {

// What the model is told about one tool. `parameters` is the JSON schema as raw JSON text; it is
// inserted into the request as JSON, not as a string.
struct ToolFunction {
  std::string name;
  std::string description;
  std::string parameters;

  bool operator==(const ToolFunction&) const = default;
};

struct ToolDef {
  std::string type = "function";
  ToolFunction function;

  bool operator==(const ToolDef&) const = default;
};

// Never serialised as such: the chat-completions client builds its own wire body.
struct Request {
  std::vector<Message> messages;
  std::string model;             // empty lets the backend use its configured model
  int max_tokens = 0;            // below 1 sends no limit
  std::vector<ToolDef> tools;
  std::string reasoning_effort;  // empty sends none
  std::optional<double> temperature;
  // The channel that model resolution chose for `model`. When set, a router sends the request
  // there and nowhere else; empty routes by model id alone.
  std::string channel;
};

enum ChunkType : int {
  ChunkContent = 0,    // content: the next piece of answer text
  ChunkThinking = 1,   // thinking: the next piece of reasoning text
  ChunkToolCalls = 2,  // tool_calls: all calls of the completion; a later one replaces an earlier
  ChunkUsage = 3,      // usage: token usage of the completion (may be absent)
  ChunkError = 4,      // err: the error that ended the stream
};

// Only the members named for its type are meaningful; consumers ignore unknown types.
struct Chunk {
  ChunkType type = ChunkContent;
  std::string content;
  std::string thinking;
  std::vector<ToolCall> tool_calls;
  std::optional<Usage> usage;
  runtime::Error err;
};

}  // namespace quillary::provider
