/*
 * Decodes one stored message line with simdjson into a provider::Message, as a fast path that
 * declines rather than reporting errors. Each read overload fills one field type and returns false
 * on any mismatch: a wrong JSON type, an out-of-range integer, a null member or a malformed
 * timestamp. A single false goes up through every caller, so decode returns nothing for the whole
 * line. each_member walks object members and sends each key to its field, skipping keys it does
 * not know. FastMessageDecoder keeps one parser and one padding buffer across calls, so decoding
 * many lines reuses their memory.
 */
#include "session/fast_decode.h"

#include <climits>
#include <string>

#include <simdjson.h>

#include "runtime/format.h"

namespace quillary::session {
namespace {

using provider::Message;
using simdjson::dom::element;
using simdjson::dom::element_type;

// Each reader returns false to decline; the caller then hands the whole line to the general
// decoder, which decides (and words any error).

bool read(element e, std::string& out) {
  std::string_view v;
  // A true result from get is an error code, so a value that is not a string declines.
  if (e.get_string().get(v)) return false;
  out.assign(v.data(), v.size());
  return true;
}

bool read(element e, std::int64_t& out) {
  // Only values stored as signed 64-bit integers are taken; 1.0, or an unsigned value above the
  // int64 range, declines.
  if (e.type() != element_type::INT64) return false;
  return !e.get_int64().get(out);
}

bool read(element e, int& out) {
  std::int64_t v = 0;
  // The range is checked before narrowing, so 3000000000 declines instead of wrapping.
  if (!read(e, v) || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool read(element e, double& out) {
  switch (e.type()) {
    // Integer JSON is accepted for double fields too, so 5 reads as 5.0.
    case element_type::DOUBLE: return !e.get_double().get(out);
    case element_type::INT64: {
      std::int64_t v = 0;
      if (e.get_int64().get(v)) return false;
      out = static_cast<double>(v);
      return true;
    }
    case element_type::UINT64: {
      std::uint64_t v = 0;
      if (e.get_uint64().get(v)) return false;
      out = static_cast<double>(v);
      return true;
    }
    default: return false;
  }
}

bool read(element e, bool& out) { return !e.get_bool().get(out); }

// The list reader below finds these by ordinary lookup, so they are declared before it.
bool read(element e, provider::ToolCall& out);
bool read(element e, provider::ContextSegment& out);
bool read(element e, provider::MessageAsset& out);
bool read(element e, provider::Artifact& out);
bool read(element e, rag::sources::Source& out);
bool read(element e, refcheck::FieldCheck& out);
bool read(element e, refcheck::EntryCheck& out);

template <class T>
bool read(element e, std::vector<T>& out) {
  simdjson::dom::array items;
  if (e.get_array().get(items)) return false;
  // The list is cleared first; if any item fails, the partly filled list is left, since the caller
  // throws away the whole message.
  out.clear();
  for (element item : items) {
    T value{};
    if (!read(item, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// Walks an object, giving each member to `member(key, value)`; nulls decline.
template <class F>
bool each_member(element e, F&& member) {
  simdjson::dom::object object;
  if (e.get_object().get(object)) return false;
  for (auto field : object) {
    // A null under any key, even one that would be skipped, declines the whole object.
    if (field.value.is_null()) return false;
    if (!member(field.key, field.value)) return false;
  }
  return true;
}

bool read(element e, provider::ToolCall& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "id") return read(v, out.id);
    if (key == "name") return read(v, out.name);
    if (key == "arguments") return read(v, out.arguments);
    return true;
  });
}

bool read(element e, provider::Usage& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "prompt_tokens") return read(v, out.prompt_tokens);
    if (key == "completion_tokens") return read(v, out.completion_tokens);
    if (key == "cache_hit_tokens") return read(v, out.cache_hit_tokens);
    if (key == "cache_miss_tokens") return read(v, out.cache_miss_tokens);
    return true;
  });
}

bool read(element e, provider::ContextSegment& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "key") return read(v, out.key);
    if (key == "label") return read(v, out.label);
    if (key == "tokens") return read(v, out.tokens);
    if (key == "percent") return read(v, out.percent);
    return true;
  });
}

bool read(element e, provider::ContextStats& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "total_tokens") return read(v, out.total_tokens);
    if (key == "context_window") return read(v, out.context_window);
    if (key == "segments") return read(v, out.segments);
    if (key == "cache_hit_rate") return read(v, out.cache_hit_rate);
    return true;
  });
}

bool read(element e, provider::CiteStats& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "normalized") return read(v, out.normalized);
    if (key == "stripped") return read(v, out.stripped);
    if (key == "illegal") return read(v, out.illegal);
    if (key == "zero_cite") return read(v, out.zero_cite);
    if (key == "refusal_zero") return read(v, out.refusal_zero);
    return true;
  });
}

bool read(element e, provider::MessageAsset& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "kind") return read(v, out.kind);
    if (key == "name") return read(v, out.name);
    if (key == "path") return read(v, out.path);
    if (key == "size") return read(v, out.size);
    return true;
  });
}

bool read(element e, provider::Artifact& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "id") return read(v, out.id);
    if (key == "kind") return read(v, out.kind);
    if (key == "name") return read(v, out.name);
    if (key == "path") return read(v, out.path);
    if (key == "size") return read(v, out.size);
    if (key == "meta") {
      out.meta.clear();
      // The map is cleared first, so a meta member replaces any earlier entries instead of merging
      // with them.
      return each_member(v, [&](std::string_view k, element value) { return read(value, out.meta[std::string(k)]); });
    }
    return true;
  });
}

bool read(element e, rag::sources::Source& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "chunk_id") return read(v, out.chunk_id);
    if (key == "paper_id") return read(v, out.paper_id);
    if (key == "paper_title") return read(v, out.paper_title);
    if (key == "level") return read(v, out.level);
    if (key == "page") return read(v, out.page);
    if (key == "bbox") return read(v, out.bbox);
    if (key == "block_type") return read(v, out.block_type);
    if (key == "section_title") return read(v, out.section_title);
    if (key == "quality_flags") return read(v, out.quality_flags);
    if (key == "quality_reasons") return read(v, out.quality_reasons);
    if (key == "score") return read(v, out.score);
    // The optional is filled as soon as the key is present; if its value fails to read, the whole
    // message is dropped anyway.
    if (key == "rerank_score") return read(v, out.rerank_score.emplace());
    if (key == "cite_index") return read(v, out.cite_index);
    if (key == "snippet") return read(v, out.snippet);
    if (key == "content") return read(v, out.content);
    return true;
  });
}

bool read(element e, refcheck::FieldCheck& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "field") return read(v, out.field);
    if (key == "status") return read(v, out.status);
    if (key == "out_value") return read(v, out.out);
    if (key == "lib_value") return read(v, out.lib);
    return true;
  });
}

bool read(element e, refcheck::EntryCheck& out) {
  return each_member(e, [&](std::string_view key, element v) {
    if (key == "excerpt") return read(v, out.excerpt);
    if (key == "status") return read(v, out.status);
    if (key == "fields") return read(v, out.fields);
    return true;
  });
}

// "+08:00" or "Z" at the end of a stored time, as seconds east of UTC.
bool read_timestamp(element e, Message& m) {
  std::string_view text;
  if (e.get_string().get(text)) return false;
  // The whole text must parse as RFC 3339 before its offset is read from the last six characters.
  auto when = runtime::parse_rfc3339(text);
  if (!when) return false;
  m.timestamp = *when;
  // Both upper and lower case Z mean UTC, with an offset of 0.
  if (text.back() == 'Z' || text.back() == 'z') {
    m.timestamp_offset = std::chrono::seconds(0);
    return true;
  }
  // Text shorter than six characters that does not end in Z has no room for an offset and
  // declines.
  if (text.size() < 6) return false;
  std::string_view tail = text.substr(text.size() - 6);
  if ((tail[0] != '+' && tail[0] != '-') || tail[3] != ':') return false;
  // For example, "+08:00" gives (0*10+8)*3600 + 0*60 = 28800, and "-05:30" gives -(5*3600 + 30*60)
  // = -19800.
  std::chrono::seconds offset(((tail[1] - '0') * 10 + (tail[2] - '0')) * 3600 +
                              ((tail[4] - '0') * 10 + (tail[5] - '0')) * 60);
  m.timestamp_offset = tail[0] == '-' ? -offset : offset;
  return true;
}

bool read(element e, Message& m) {
  return each_member(e, [&](std::string_view key, element v) {
    // Switching on the first letter narrows the string compares; an empty key maps to '\0',
    // matches no case and is skipped.
    switch (key.empty() ? '\0' : key[0]) {
      case 'a':
        if (key == "assets") return read(v, m.assets);
        if (key == "artifacts") return read(v, m.artifacts);
        break;
      case 'c':
        if (key == "content") return read(v, m.content);
        // emplace sets the optional before reading, so a present member leaves it filled.
        if (key == "context_stats") return read(v, m.context_stats.emplace());
        if (key == "cite") return read(v, m.cite.emplace());
        break;
      case 'f':
        if (key == "first_kept_id") return read(v, m.first_kept_id);
        break;
      case 'i':
        if (key == "id") return read(v, m.id);
        if (key == "images") return read(v, m.images);
        if (key == "image_refs") return read(v, m.image_refs);
        break;
      case 'k':
        if (key == "kind") return read(v, m.kind);
        break;
      case 'm':
        if (key == "model") return read(v, m.model);
        break;
      case 'n':
        if (key == "name") return read(v, m.name);
        break;
      case 'p':
        if (key == "parent_id") return read(v, m.parent_id);
        break;
      case 'r':
        if (key == "role") return read(v, m.role);
        if (key == "ref_checks") return read(v, m.ref_checks);
        break;
      case 's':
        if (key == "sources") return read(v, m.sources);
        break;
      case 't':
        if (key == "thinking") return read(v, m.thinking);
        if (key == "tool_calls") return read(v, m.tool_calls);
        if (key == "tool_call_id") return read(v, m.tool_call_id);
        if (key == "timestamp") return read_timestamp(v, m);
        break;
      case 'u':
        if (key == "usage") return read(v, m.usage.emplace());
        break;
    }
    return true;  // unknown members are ignored, as the general decoder does
  });
}

}  // namespace

// Kept behind the pointer so the header does not need simdjson; parser and padded are reused by
// every decode call.
struct FastMessageDecoder::Impl {
  simdjson::dom::parser parser;
  std::string padded;
};

FastMessageDecoder::FastMessageDecoder() : impl_(std::make_unique<Impl>()) {}
FastMessageDecoder::~FastMessageDecoder() = default;

std::optional<Message> FastMessageDecoder::decode(std::string_view text, size_t readable_after) {
  const char* data = text.data();
  // simdjson must be able to read SIMDJSON_PADDING bytes past the input; readable_after is how
  // many bytes the caller guarantees there, and when there are too few the text is copied and
  // zeros are appended.
  if (readable_after < simdjson::SIMDJSON_PADDING) {
    impl_->padded.assign(text.data(), text.size());
    impl_->padded.append(simdjson::SIMDJSON_PADDING, '\0');
    data = impl_->padded.data();
  }
  element root;
  // Growing the buffer is turned off because padding is already ensured above. The parsed tree
  // lives in the reused parser, but each read copies strings into the Message, so nothing points
  // into it after return.
  if (impl_->parser.parse(data, text.size(), /*realloc_if_needed=*/false).get(root)) return std::nullopt;
  Message m;
  // Any declined member makes the whole line decline, so a partly filled Message is never
  // returned.
  if (!read(root, m)) return std::nullopt;
  return m;
}

}  // namespace quillary::session
