#pragma once
// Splits a server-sent-event stream into events. Lines end in LF, CR LF or CR; an event ends at
// an empty line; data lines join with line feeds. Lines and events are capped.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillary::mcp {

struct SseEvent {
  std::string event;  // empty means "message"
  std::string data;
  std::string id;
};

class SseParser {
 public:
  using Emit = std::function<void(SseEvent&&)>;
  SseParser(Emit emit, std::size_t max_event_bytes);

  // False once a line or an event outgrew the cap; feed no more after that.
  bool feed(std::string_view bytes);

 private:
  void line(std::string_view line);

  Emit emit_;
  std::size_t max_;
  std::string pending_;
  bool skip_lf_ = false;  // the last byte seen was a CR
  SseEvent event_;
  bool has_data_ = false;
};

}  // namespace quillary::mcp
