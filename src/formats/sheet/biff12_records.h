#pragma once
// The record layer of binary workbook parts: variable-length record headers under a
// per-part budget, and a bounded cursor over one payload.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::sheet {

struct Biff12Record {
  std::uint16_t type = 0;
  ByteView payload;
};

struct Biff12Reader {
  ByteView bytes;
  std::size_t position = 0;
  std::uint64_t records = 0;
};

// None at the end of the part.
Result<std::optional<Biff12Record>> read_biff12_record(Biff12Reader& reader);

// Fields of one payload; a field that does not fit fails with "truncated record payload".
class PayloadCursor {
 public:
  explicit PayloadCursor(ByteView payload, std::size_t offset = 0) : payload_(payload), pos_(offset) {}
  Result<std::uint8_t> u8();
  Result<std::uint16_t> u16();
  Result<std::uint32_t> u32();
  Result<double> f64();
  // XLWideString: u32 count of UTF-16 units, then the units.
  Result<std::string> wide_string();

 private:
  Result<ByteView> take(std::size_t n);
  ByteView payload_;
  std::size_t pos_;
};

ConvertError truncated_payload();

}  // namespace ondrel::formats::sheet
