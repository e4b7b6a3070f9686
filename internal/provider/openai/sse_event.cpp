/*
 * Decodes one SSE data payload from a chat-completions stream into an SseEvent without building a
 * JSON tree. A small strict reader walks the text once. Its object and array calls hand each key
 * or element to a callback. The read_ helpers use these to fill the choices' deltas, tool-call
 * fragments, finish reasons, usage counts and error body, while skip checks the grammar of every
 * other value. Member names match whatever the case of the payload's letters, and only a null or a
 * single object, each followed by nothing but whitespace, decodes.
 */
#include "provider/openai/sse_event.h"

#include <cstring>
#include <limits>

#include "runtime/format.h"
#include "runtime/utf8.h"

namespace quillary::provider::openai {
namespace {

// Caps the nesting of objects and arrays together, which also bounds skip's recursion on deeply
// nested input.
constexpr int kMaxDepth = 512;

// Lowers only the letters of a, so a payload key "Content" matches the member name "content".
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;  // `b` is always a lower-case member name
  }
  return true;
}

// A strict JSON reader over one payload that decodes only what the caller asks for and checks
// the grammar of everything it skips.
class Reader {
 public:
  // Reads through p_ up to end_; the payload must outlive the reader and any key views it hands
  // out.
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // True only when nothing but JSON whitespace remains.
  bool at_end() {
    ws();
    return p_ == end_;
  }
  // Consumes a null literal when one comes next.
  bool null() {
    ws();
    // Only the exact four bytes match; "Null" or a truncated "nul" return false with the reader
    // placed at that word.
    if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
      p_ += 4;
      return true;
    }
    return false;
  }

  // A string into `out` (replaced), or skipped when `out` is null.
  bool string(std::string* out) {
    ws();
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    // out is cleared only after an opening quote is seen, so a value that is not a string leaves
    // it untouched.
    if (out) out->clear();
    const char* run = p_;
    while (true) {
      // Plain ASCII runs are copied in one piece.
      while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\' &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      // Each run of printable ASCII is appended in one call; run restarts after every escape or
      // multi-byte character.
      if (out && p_ > run) out->append(run, p_);
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      // Raw control bytes inside a string are refused, as the JSON grammar requires.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape(out)) return false;
      } else {
        // Bytes from 0x80 up are decoded as UTF-8. A valid sequence is copied whole, while an
        // invalid byte becomes U+FFFD and only that one byte is consumed.
        auto decoded = runtime::decode_utf8(std::string_view(p_, end_ - p_));
        if (decoded) {
          if (out) out->append(p_, decoded->second);
          p_ += decoded->second;
        } else {
          if (out) out->append("\xEF\xBF\xBD");
          ++p_;
        }
      }
      run = p_;
    }
  }

  // A key as a view when it has no escapes, else decoded into `scratch`.
  bool key(std::string_view& out, std::string& scratch) {
    ws();
    if (p_ == end_ || *p_ != '"') return false;
    // Fast path: when the closing quote comes before any backslash or control byte, the key is a
    // view into the payload itself.
    const char* start = p_ + 1;
    const char* q = start;
    while (q < end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
    if (q < end_ && *q == '"') {
      out = std::string_view(start, q - start);
      p_ = q + 1;
    } else {
      // Otherwise string decodes the key into scratch. object reuses scratch for every key, so
      // such a view is valid only until the next key is read.
      if (!string(&scratch)) return false;
      out = scratch;
    }
    ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    return true;
  }

  // An integer literal that fits in 64 bits; fractions and exponents are refused.
  bool integer(std::int64_t& out) {
    ws();
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    // A leading zero followed by another digit, such as "01", is refused.
    if (*p_ == '0' && p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9') return false;
    unsigned long long v = 0;
    // The negative limit is one larger, because the int64 range runs from -9223372036854775808 to
    // 9223372036854775807.
    const unsigned long long limit =
        negative ? 9223372036854775808ull : static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      unsigned d = static_cast<unsigned>(*p_ - '0');
      // Overflow is checked before multiplying. At v = 922337203685477580 with the positive limit,
      // digit 7 passes because (limit - 7) / 10 equals v, and digit 8 fails because (limit - 8) /
      // 10 is one less.
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
      ++p_;
    }
    // A fraction or exponent makes the literal a non-integer, so the position returns to its start
    // before failing.
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      p_ = start;
      return false;
    }
    // 0 - v wraps modulo 2^64, so v = 2^63 converts to the int64 minimum without signed overflow.
    out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
  }

  // Null empties out; a number sets it.
  bool optional_integer(std::optional<std::int64_t>& out) {
    if (null()) {
      out.reset();
      return true;
    }
    std::int64_t v = 0;
    if (!integer(v)) return false;
    out = v;
    return true;
  }

  // Null leaves out as it was; only an actual number or string overwrites it.
  bool nullable_integer(std::int64_t& out) { return null() || integer(out); }
  bool nullable_string(std::string& out) { return null() || string(&out); }

  // Calls `member(key)` for each member of an object; `member` must consume the value.
  template <class F>
  bool object(F&& member) {
    ws();
    if (p_ == end_ || *p_ != '{') return false;
    // Depth rises at every open bracket and falls at its close, so a 513th nested level fails.
    if (++depth_ > kMaxDepth) return false;
    ++p_;
    ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    std::string scratch;
    while (true) {
      std::string_view k;
      if (!key(k, scratch)) return false;
      // The callback must consume exactly one value; its false stops the whole decode.
      if (!member(k)) return false;
      ws();
      // After a member only a comma or the closing brace may follow, so a missing separator or a
      // trailing comma fails.
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        --depth_;
        return true;
      }
      return false;
    }
  }

  // Calls `element()` for each element of an array; `element` must consume the value.
  template <class F>
  bool array(F&& element) {
    ws();
    if (p_ == end_ || *p_ != '[') return false;
    if (++depth_ > kMaxDepth) return false;
    ++p_;
    ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      --depth_;
      return true;
    }
    while (true) {
      if (!element()) return false;
      ws();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        --depth_;
        return true;
      }
      return false;
    }
  }

  // Checks and discards any one value. It dispatches on the first byte, and anything other than a
  // string, container or literal is tried as a number.
  bool skip() {
    ws();
    if (p_ == end_) return false;
    switch (*p_) {
      case '"':
        return string(nullptr);
      case '{':
        return object([&](std::string_view) { return skip(); });
      case '[':
        return array([&] { return skip(); });
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

 private:
  bool literal(const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }

  // Follows the JSON number grammar: an optional minus, then 0 or a run of digits, then an
  // optional fraction and an optional signed exponent. The fraction and exponent each need at
  // least one digit, so "-", "1." and "1e" fail.
  bool number() {
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  // Reads exactly four hex digits into one UTF-16 code unit; fewer bytes or a non-hex character
  // fail.
  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = runtime::hex_digit_value(p_[i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return true;
  }

  bool escape(std::string* out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    char c = *p_++;
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        unsigned unit = 0;
        if (!hex4(unit)) return false;
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate counts only with a low one right after it.
          const char* save = p_;
          unsigned low = 0;
          if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && (p_ += 2, hex4(low)) && low >= 0xDC00 &&
              low <= 0xDFFF) {
            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else {
            // An unpaired high surrogate becomes U+FFFD, and the position returns to just after it
            // so that whatever follows is read on its own.
            p_ = save;
            cp = 0xFFFD;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          // A low surrogate with no high one before it also becomes U+FFFD.
          cp = 0xFFFD;
        }
        if (out) runtime::append_utf8(*out, cp);
        return true;
      }
      default:
        // Any other escape letter breaks the grammar.
        return false;
    }
    if (out) out->push_back(plain);
    return true;
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
};

// A null fragment stays a default ToolCallFragment; unknown keys at either level are skipped.
bool read_fragment(Reader& r, ToolCallFragment& f) {
  if (r.null()) return true;
  return r.object([&](std::string_view k) {
    if (ieq(k, "index")) return r.nullable_integer(f.index);
    if (ieq(k, "id")) return r.nullable_string(f.id);
    if (ieq(k, "function")) {
      if (r.null()) return true;
      return r.object([&](std::string_view fk) {
        if (ieq(fk, "name")) return r.nullable_string(f.name);
        if (ieq(fk, "arguments")) return r.nullable_string(f.arguments);
        return r.skip();
      });
    }
    return r.skip();
  });
}

bool read_delta(Reader& r, Delta& d) {
  if (r.null()) return true;
  return r.object([&](std::string_view k) {
    if (ieq(k, "content")) return r.nullable_string(d.content);
    if (ieq(k, "reasoning_content")) return r.nullable_string(d.reasoning_content);
    if (ieq(k, "reasoning")) return r.nullable_string(d.reasoning);
    if (ieq(k, "tool_calls")) {
      // A repeated tool_calls key replaces the earlier list rather than extending it.
      d.tool_calls.clear();
      if (r.null()) return true;
      return r.array([&] {
        d.tool_calls.emplace_back();
        return read_fragment(r, d.tool_calls.back());
      });
    }
    return r.skip();
  });
}

// Each choice fills its own Delta, finish_reason included.
bool read_choice(Reader& r, Delta& d) {
  if (r.null()) return true;
  return r.object([&](std::string_view k) {
    if (ieq(k, "delta")) return read_delta(r, d);
    if (ieq(k, "finish_reason")) return r.nullable_string(d.finish_reason);
    return r.skip();
  });
}

bool read_usage(Reader& r, std::optional<UsageRaw>& out) {
  if (r.null()) {
    out.reset();
    return true;
  }
  // A repeated usage object merges into the first, so fields the later one lacks or sets to null
  // keep their earlier values.
  if (!out) out.emplace();
  UsageRaw& u = *out;
  return r.object([&](std::string_view k) {
    if (ieq(k, "prompt_tokens")) return r.nullable_integer(u.prompt_tokens);
    if (ieq(k, "completion_tokens")) return r.nullable_integer(u.completion_tokens);
    if (ieq(k, "prompt_tokens_details")) {
      if (r.null()) return true;
      return r.object([&](std::string_view dk) {
        // cached_tokens is nested under prompt_tokens_details, while the other cache counts are
        // read as top-level members, each into its own field.
        if (ieq(dk, "cached_tokens")) return r.optional_integer(u.cached_tokens);
        return r.skip();
      });
    }
    if (ieq(k, "prompt_cache_hit_tokens")) return r.optional_integer(u.prompt_cache_hit_tokens);
    if (ieq(k, "prompt_cache_miss_tokens")) return r.optional_integer(u.prompt_cache_miss_tokens);
    if (ieq(k, "cache_hit_tokens")) return r.optional_integer(u.cache_hit_tokens);
    if (ieq(k, "cache_miss_tokens")) return r.optional_integer(u.cache_miss_tokens);
    return r.skip();
  });
}

bool read_error(Reader& r, std::optional<StreamErrorBody>& out) {
  if (r.null()) {
    out.reset();
    return true;
  }
  if (!out) out.emplace();
  return r.object([&](std::string_view k) {
    if (ieq(k, "message")) return r.nullable_string(out->message);
    if (ieq(k, "type")) return r.nullable_string(out->type);
    return r.skip();
  });
}

}  // namespace

bool decode_sse_event(std::string_view payload, SseEvent& out) {
  // out is emptied first, so a reused SseEvent carries nothing over, even when decoding fails.
  out.choices.clear();
  out.usage.reset();
  out.error.reset();
  Reader r(payload);
  // A bare null payload decodes to an empty event.
  if (r.null()) return r.at_end();
  bool ok = r.object([&](std::string_view k) {
    if (ieq(k, "choices")) {
      out.choices.clear();
      if (r.null()) return true;
      return r.array([&] {
        out.choices.emplace_back();
        return read_choice(r, out.choices.back());
      });
    }
    if (ieq(k, "usage")) return read_usage(r, out.usage);
    if (ieq(k, "error")) return read_error(r, out.error);
    return r.skip();
  });
  // Anything but whitespace after the object fails the whole payload, though out may by then be
  // partly filled.
  return ok && r.at_end();
}

}  // namespace quillary::provider::openai
