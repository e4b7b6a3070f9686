#pragma once
// Turns the bytes of a streamed chat-completions body into Chunks: splits lines (LF or CR LF)
// under a fixed cap, decodes each data line by itself, gathers tool-call fragments by index
// (each call's arguments and the number of calls capped) and decides how the stream ended. Knows nothing of HTTP, so it can be fed any byte boundaries.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/openai/sse_event.h"
#include "provider/request.h"
#include "runtime/error.h"

namespace quillary::provider::openai {

// The longest line the reader holds, terminator included; a longer one ends the stream.
inline constexpr std::size_t kMaxLineBytes = 4 << 20;

class SseReader {
 public:
  using Emit = std::function<void(Chunk&&)>;
  explicit SseReader(Emit emit, std::size_t max_line_bytes = kMaxLineBytes);

  enum class Status {
    Continue,     // wants more bytes
    Stop,         // "[DONE]" or an error event: read no further, then call finish()
    LineTooLong,  // a line outgrew the cap: stop reading, then call finish()
  };
  Status feed(std::string_view bytes);

  // The body ended, normally or with `read_error`; delivers the closing chunk, if any. A line
  // that outgrew the cap counts as a read error. Call once.
  void finish(std::optional<runtime::Error> read_error = std::nullopt);

 private:
  struct ToolAccum {
    std::int64_t index = 0;
    std::string id;
    std::string name;
    std::string arguments;
  };

  Status line(std::string_view line);
  Status event(std::string_view payload);
  // Null past the most calls an answer may hold.
  ToolAccum* accum(std::int64_t index);

  Emit emit_;
  std::size_t max_line_;
  std::string pending_;  // an unfinished line carried between feeds
  SseEvent event_;       // reused between lines
  std::vector<ToolAccum> tools_;  // in order of first appearance
  bool stopped_ = false;
  bool too_long_ = false;
  bool done_ = false;      // saw "[DONE]"
  bool finished_ = false;  // saw a finish_reason
  bool produced_ = false;  // saw usage, text or thinking
  bool errored_ = false;   // delivered an error event
};

}  // namespace quillary::provider::openai
