#pragma once
// Decodes a request body sent with chunked transfer coding, piece by piece as bytes arrive.
// Size lines and trailers are bounded, so a client cannot make it buffer without end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillary::httpd {

class ChunkedDecoder {
 public:
  enum class Status { NeedMore, Done, Malformed, Stopped };

  // Decodes from `in`, handing chunk data to `out` (which returns false to stop). Sets
  // `consumed` to the bytes of `in` used; after Done the rest belongs to the next request.
  Status feed(std::string_view in, std::size_t& consumed, const std::function<bool(std::string_view)>& out);

 private:
  enum class State { SizeLine, Data, DataEnd, Trailer, Done };
  // Collects one line into line_; true once it is whole. False with `overflow` past the cap.
  bool take_line(std::string_view in, std::size_t& i, bool& overflow);
  bool parse_size();

  State state_ = State::SizeLine;
  std::string line_;
  std::uint64_t left_ = 0;
  std::size_t trailer_bytes_ = 0;
};

}  // namespace quillary::httpd
