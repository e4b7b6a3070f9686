/*
 * Turns raw SSE bytes into events. feed splits the bytes into lines, line applies each field to
 * the event being built, and an empty line hands that event to emit_ only if it carried data.
 */
#include "mcp/sse_parser.h"

namespace quillary::mcp {

SseParser::SseParser(Emit emit, std::size_t max_event_bytes) : emit_(std::move(emit)), max_(max_event_bytes) {}

bool SseParser::feed(std::string_view bytes) {
  for (char c : bytes) {
    // skip_lf_ carries a CR across feed calls, so a CR LF pair split between two chunks ends only
    // one line.
    if (skip_lf_) {
      skip_lf_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      skip_lf_ = c == '\r';
      line(pending_);
      pending_.clear();
      continue;
    }
    pending_ += c;
    if (pending_.size() + event_.data.size() > max_) return false;
  }
  return true;
}

void SseParser::line(std::string_view line) {
  if (line.empty()) {
    if (has_data_) emit_(std::move(event_));
    event_ = SseEvent{};
    has_data_ = false;
    return;
  }
  if (line.front() == ':') return;  // a comment, used as keep-alive
  std::string_view field = line;
  std::string_view value;
  if (auto colon = line.find(':'); colon != std::string_view::npos) {
    field = line.substr(0, colon);
    value = line.substr(colon + 1);
    // Only one leading space is removed, so "data:  x" keeps " x".
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) event_.data += '\n';
    event_.data += value;
    has_data_ = true;
  } else if (field == "event") {
    event_.event = std::string(value);
  } else if (field == "id") {
    event_.id = std::string(value);
  }
}

}  // namespace quillary::mcp
