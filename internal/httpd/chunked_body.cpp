/*
 * Decodes a chunked body as a state machine run by feed, which can be called again and again as
 * bytes arrive. A partial size line, data-end line or trailer line waits in line_ between calls,
 * and left_ holds the chunk bytes still due. take_line and parse_size serve the size-line and
 * trailer states. feed reports through `consumed` how much of each input it used.
 */
#include "httpd/chunked_body.h"

#include <charconv>

namespace quillary::httpd {
namespace {
constexpr std::size_t kMaxSizeLine = 4096;  // hex digits and any chunk extensions
constexpr std::size_t kMaxTrailer = 8192;
}  // namespace

// The cap counts the part kept so far plus the new part up to the newline, a trailing '\r'
// included; on missing newline all input is taken.
bool ChunkedDecoder::take_line(std::string_view in, std::size_t& i, bool& overflow) {
  auto nl = in.find('\n', i);
  std::size_t end = nl == std::string_view::npos ? in.size() : nl;
  if (line_.size() + (end - i) > kMaxSizeLine) {
    overflow = true;
    return false;
  }
  line_.append(in.substr(i, end - i));
  if (nl == std::string_view::npos) {
    i = in.size();
    return false;
  }
  i = nl + 1;
  // Drops one '\r' so that both CRLF and a bare LF end a line.
  if (line_.ends_with('\r')) line_.pop_back();
  return true;
}

bool ChunkedDecoder::parse_size() {
  std::string_view digits = line_;
  // Chunk extensions after ';' and trailing blanks are dropped: "1a;name=x" reads as 0x1a, 26
  // bytes.
  digits = digits.substr(0, digits.find(';'));
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // At most 15 hex digits, so the size stays below 2^60 and fits left_.
  if (digits.empty() || digits.size() > 15) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), left_, 16);
  return ec == std::errc() && end == digits.data() + digits.size();
}

ChunkedDecoder::Status ChunkedDecoder::feed(std::string_view in, std::size_t& consumed,
                                            const std::function<bool(std::string_view)>& out) {
  std::size_t i = 0;
  auto finish = [&](Status s) {
    consumed = i;
    return s;
  };
  while (state_ != State::Done) {
    // Every state below runs only with at least one input byte available.
    if (i == in.size()) return finish(Status::NeedMore);
    bool overflow = false;
    switch (state_) {
      case State::SizeLine:
        if (!take_line(in, i, overflow)) return finish(overflow ? Status::Malformed : Status::NeedMore);
        if (!parse_size()) return finish(Status::Malformed);
        line_.clear();
        // A zero-size line ends the data and starts the trailer section.
        state_ = left_ == 0 ? State::Trailer : State::Data;
        break;
      case State::Data: {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size() - i));
        std::string_view piece = in.substr(i, n);
        i += n;
        left_ -= n;
        // The state moves on before `out` runs, so after Stopped the piece counts as consumed.
        if (left_ == 0) state_ = State::DataEnd;
        if (!out(piece)) return finish(Status::Stopped);
        break;
      }
      case State::DataEnd:
        if (!take_line(in, i, overflow)) return finish(overflow ? Status::Malformed : Status::NeedMore);
        // Anything but an empty line after chunk data is malformed.
        if (!line_.empty()) return finish(Status::Malformed);
        state_ = State::SizeLine;
        break;
      case State::Trailer: {
        std::size_t before = i;
        bool whole = take_line(in, i, overflow);
        // Counts trailer bytes with their newlines, summed over all trailer lines and calls.
        trailer_bytes_ += i - before;
        if (overflow || trailer_bytes_ > kMaxTrailer) return finish(Status::Malformed);
        if (!whole) return finish(Status::NeedMore);
        // Trailer fields are read past and dropped; the empty line ends the body.
        if (line_.empty()) state_ = State::Done;
        line_.clear();
        break;
      }
      case State::Done:
        break;
    }
  }
  // `consumed` stops right after the final empty line; the bytes after it are left unread.
  return finish(Status::Done);
}

}  // namespace quillary::httpd
