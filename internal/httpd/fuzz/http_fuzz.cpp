// One fuzz input is what a client sends on a connection: a request head, then a chunked body.
// Any crash or sanitizer report is a fault, and so is a verdict that depends on how the bytes
// were split into reads: the head's end and the decoded body must come out the same whether
// the input arrives whole or byte by byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "httpd/chunked_body.h"
#include "httpd/request_head.h"

namespace {

using quillary::httpd::ChunkedDecoder;

struct Decoded {
  ChunkedDecoder::Status status = ChunkedDecoder::Status::NeedMore;
  std::string body;
  std::size_t consumed = 0;
};

Decoded decode(std::string_view wire, std::size_t piece) {
  httpd::ChunkedDecoder decoder;
  Decoded out;
  auto sink = [&](std::string_view data) {
    out.body.append(data);
    return true;
  };
  while (out.consumed < wire.size() && out.status == ChunkedDecoder::Status::NeedMore) {
    std::size_t used = 0;
    out.status = decoder.feed(wire.substr(out.consumed, piece), used, sink);
    // Waiting for more means every byte given was taken.
    if (out.status == ChunkedDecoder::Status::NeedMore && used != std::min(piece, wire.size() - out.consumed)) {
      __builtin_trap();
    }
    out.consumed += used;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillary::httpd;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view wire = input.substr(httpd::skip_blank_lines(input));

  // The end of the head, found at once and as a slow client's bytes arrive.
  const std::size_t end = httpd::find_head_end(wire);
  std::size_t scanned = 0, trickled = std::string_view::npos;
  for (std::size_t n = 1; n <= wire.size() && trickled == std::string_view::npos; ++n) {
    trickled = httpd::find_head_end(wire.substr(0, n), scanned);
    scanned = n >= 2 ? n - 2 : 0;
  }
  if (trickled != end) __builtin_trap();

  std::string_view body = wire;
  if (end != std::string_view::npos && end <= httpd::kMaxHeadBytes) {
    auto head = httpd::parse_request_head(wire.substr(0, end));
    if (head) {
      if (head->body == RequestHead::Body::Length && head->content_length == 0) __builtin_trap();
      if (head->minor_version == 1 && head->headers.count("Host") != 1) __builtin_trap();
    } else if (head.error().status < 400 || head.error().status > 505) {
      __builtin_trap();
    }
    body = wire.substr(end);
  }

  Decoded whole = decode(body, body.size());
  Decoded bytewise = decode(body, 1);
  if (whole.status != bytewise.status) __builtin_trap();
  if (whole.status == ChunkedDecoder::Status::Done &&
      (whole.body != bytewise.body || whole.consumed != bytewise.consumed)) {
    __builtin_trap();
  }
  return 0;
}
