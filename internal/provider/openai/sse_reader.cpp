/*
 * Drives SseReader. feed() splits incoming bytes at each LF and keeps an unfinished line in
 * pending_ under the cap. line() keeps only data lines and passes their payloads to event(), which
 * decodes into the reused event_. event() emits usage, thinking and content chunks at once, and
 * merges tool-call fragments into tools_ through accum(). The flags set along the way let finish()
 * choose one closing chunk: a read or cap error, a cut-off error, the gathered tool calls, a
 * no-first-token error, or nothing.
 */
#include "provider/openai/sse_reader.h"

#include <cstring>

#include <fmt/format.h>

#include "provider/errors.h"

namespace quillary::provider::openai {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Picks cache hits from cached_tokens, then prompt_cache_hit_tokens, then cache_hit_tokens, and
// misses from prompt_cache_miss_tokens, then cache_miss_tokens. Presence decides, not value: a
// reported cached_tokens of 0 beats a prompt_cache_hit_tokens of 9. A counter none of them
// supplies keeps Usage's default.
Usage usage_of(const UsageRaw& raw) {
  Usage u;
  u.prompt_tokens = raw.prompt_tokens;
  u.completion_tokens = raw.completion_tokens;
  if (raw.cached_tokens) {
    u.cache_hit_tokens = *raw.cached_tokens;
  } else if (raw.prompt_cache_hit_tokens) {
    u.cache_hit_tokens = *raw.prompt_cache_hit_tokens;
  } else if (raw.cache_hit_tokens) {
    u.cache_hit_tokens = *raw.cache_hit_tokens;
  }
  if (raw.prompt_cache_miss_tokens) {
    u.cache_miss_tokens = *raw.prompt_cache_miss_tokens;
  } else if (raw.cache_miss_tokens) {
    u.cache_miss_tokens = *raw.cache_miss_tokens;
  }
  return u;
}

// Marks the error as a broken stream; is_stream_broken tells it apart from the tool-cap error that
// event() builds without this wrapper.
Chunk error_chunk(runtime::Error err) {
  Chunk c;
  c.type = ChunkError;
  c.err = stream_broken(std::move(err));
  return c;
}

}  // namespace

SseReader::SseReader(Emit emit, std::size_t max_line_bytes) : emit_(std::move(emit)), max_line_(max_line_bytes) {}

SseReader::Status SseReader::feed(std::string_view bytes) {
  // After any stop further bytes are refused, and a cap overflow keeps reporting LineTooLong.
  if (stopped_) return too_long_ ? Status::LineTooLong : Status::Stop;
  while (!bytes.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    // With no line break yet, a pending length that already reaches the cap can only grow past it:
    // with a cap of 64, 64 unbroken bytes fail here, while 63 may still end with an LF.
    if (!nl) {
      // The terminator must fit in the cap too.
      if (pending_.size() + bytes.size() >= max_line_) {
        stopped_ = too_long_ = true;
        pending_.clear();
        return Status::LineTooLong;
      }
      // The first partial line reserves 64 KiB so that a line arriving in small pieces does not
      // regrow the buffer on each append.
      if (pending_.capacity() == 0) pending_.reserve(64 << 10);
      pending_.append(bytes);
      return Status::Continue;
    }
    std::size_t n = static_cast<std::size_t>(nl - bytes.data());
    // Here the line break is known: n bytes plus the LF may total at most the cap, so with a cap
    // of 64 a 63-byte line passes and a 64-byte one fails.
    if (pending_.size() + n + 1 > max_line_) {
      stopped_ = too_long_ = true;
      pending_.clear();
      return Status::LineTooLong;
    }
    Status status;
    // A line wholly inside this piece is parsed in place without copying; only a line split across
    // feeds goes through pending_.
    if (pending_.empty()) {
      status = line(bytes.substr(0, n));
    } else {
      pending_.append(bytes.data(), n);
      status = line(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(n + 1);
    // Bytes after a stopping line are dropped, and stopped_ makes later feeds and finish() ignore
    // them.
    if (status != Status::Continue) {
      stopped_ = true;
      return status;
    }
  }
  return Status::Continue;
}

SseReader::Status SseReader::line(std::string_view text) {
  text = trim(text);  // also drops the CR of a CR LF ending
  // Only lines starting with exactly data: (case-sensitive) count; comments, event:, id: and blank
  // lines pass as Continue.
  if (text.size() < 5 || std::memcmp(text.data(), "data:", 5) != 0) return Status::Continue;
  text.remove_prefix(5);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  if (text == "[DONE]") {
    done_ = true;
    return Status::Stop;
  }
  return event(text);
}

// Linear search by call index; the cap limits the number of distinct indices, not their values, so
// index 3 then index 1 make two entries in that order.
SseReader::ToolAccum* SseReader::accum(std::int64_t index) {
  for (auto& t : tools_) {
    if (t.index == index) return &t;
  }
  if (tools_.size() >= kMaxToolCalls) return nullptr;
  tools_.push_back(ToolAccum{index, {}, {}, {}});
  return &tools_.back();
}

SseReader::Status SseReader::event(std::string_view payload) {
  if (!decode_sse_event(payload, event_)) return Status::Continue;  // not ours to judge: skip it
  // An error event discards the gathered tool calls, and finish() returns early on errored_, so
  // none of them is handed on.
  if (event_.error) {
    errored_ = true;
    tools_.clear();
    emit_(error_chunk(runtime::Error(fmt::format("openai: {}: {}", event_.error->type, event_.error->message))));
    return Status::Stop;
  }
  // Usage goes out before the choices of the same event.
  if (event_.usage) {
    Chunk c;
    c.type = ChunkUsage;
    c.usage = usage_of(*event_.usage);
    emit_(std::move(c));
    produced_ = true;
  }
  for (Delta& d : event_.choices) {
    if (!d.finish_reason.empty()) finished_ = true;
    // reasoning_content is used when non-empty, otherwise reasoning; the other one is dropped, and
    // the chosen text is moved out.
    std::string& thinking = d.reasoning_content.empty() ? d.reasoning : d.reasoning_content;
    if (!thinking.empty()) {
      Chunk c;
      c.type = ChunkThinking;
      c.thinking = std::move(thinking);
      emit_(std::move(c));
      produced_ = true;
    }
    if (!d.content.empty()) {
      Chunk c;
      c.type = ChunkContent;
      c.content = std::move(d.content);
      emit_(std::move(c));
      produced_ = true;
    }
    // Fragments with the same index merge: a later non-empty id or name replaces the earlier one,
    // while arguments are concatenated in arrival order. Tool fragments alone do not set
    // produced_.
    for (ToolCallFragment& f : d.tool_calls) {
      ToolAccum* t = accum(f.index);
      // accum() gives null once too many distinct calls have appeared; either overflow ends the
      // answer with an error that is not wrapped as a broken stream.
      if (!t || t->arguments.size() + f.arguments.size() > kMaxToolArgumentsBytes) {
        // Not an answer worth waiting for, nor asking for again.
        errored_ = true;
        tools_.clear();
        Chunk c;
        c.type = ChunkError;
        c.err = errToolArgumentsTooLarge();
        emit_(std::move(c));
        return Status::Stop;
      }
      if (!f.id.empty()) t->id = std::move(f.id);
      if (!f.name.empty()) t->name = std::move(f.name);
      t->arguments += f.arguments;
    }
  }
  return Status::Continue;
}

void SseReader::finish(std::optional<runtime::Error> read_error) {
  // event() already sent an error chunk, so nothing more goes out.
  if (errored_) return;
  // The message names the longest allowed line, max_line_ - 1, since the terminator counts: a cap
  // of 64 reads "line longer than 63 bytes".
  if (too_long_ && !read_error) {
    read_error = runtime::Error(fmt::format("line longer than {} bytes", max_line_ - 1));
  }
  if (read_error) {
    // rewrap prefixes the message but keeps the cause's code, as the tests check for a transport
    // error; gathered tool calls are not handed on.
    emit_(error_chunk(read_error->rewrap("openai: read stream: " + read_error->message())));
    return;
  }
  // A last line without its line break still counts.
  if (!stopped_ && !pending_.empty()) {
    std::string last = std::move(pending_);
    pending_.clear();
    // line()'s status is ignored here, but a [DONE] still sets done_ and an error event still sets
    // errored_.
    line(last);
    if (errored_) return;
  }
  if (!done_ && !finished_ && (produced_ || !tools_.empty())) {
    // A body that ends cleanly but before the model said it was done is cut off: what came is
    // not the whole answer, and tool calls may lack the end of their arguments.
    tools_.clear();
    emit_(error_chunk(runtime::Error("openai: stream ended before the answer was finished")));
    return;
  }
  // Tool calls are handed on only here, in one chunk, in order of first appearance.
  if (!tools_.empty()) {
    Chunk c;
    c.type = ChunkToolCalls;
    c.tool_calls.reserve(tools_.size());
    for (auto& t : tools_) c.tool_calls.push_back(ToolCall{std::move(t.id), std::move(t.name), std::move(t.arguments)});
    tools_.clear();
    emit_(std::move(c));
    return;
  }
  // A stream holding only [DONE] delivers nothing; one that ended without [DONE] and without
  // usage, text or thinking is reported as broken.
  if (!done_ && !produced_) emit_(error_chunk(runtime::Error("openai: stream ended before first token")));
}

}  // namespace quillary::provider::openai
