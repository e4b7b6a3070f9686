#pragma once
// A CSV record reader: '"' quotes a field and is doubled inside one; a record ends at CR, LF
// or CR LF (not inside quotes); a line holding only its line end is no record; records may
// differ in field count. It never fails: stray quotes are kept as text and an unclosed quote
// runs to the end of the input.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::formats::csv {

class RecordReader {
 public:
  RecordReader(std::string_view text, char delimiter);

  // The next record's fields (views into `text` or into the reader's buffer, valid until the
  // next call); false at the end of the text.
  bool next(std::vector<std::string_view>& fields);
  // Whether every byte of the last record's fields was printable ASCII (0x20 to 0x7E).
  bool printable() const { return printable_; }

 private:
  // What each byte is to the scan of an unquoted field: bit 1, it ends the field (the
  // delimiter, CR, LF); bit 2, it is no printable ASCII.
  static constexpr std::uint8_t ends_field = 1, unprintable = 2;

  std::string_view text_;
  char delimiter_;
  std::array<std::uint8_t, 256> byte_kinds_{};
  std::size_t pos_ = 0;
  bool printable_ = true;
  std::string unquoted_;  // quoted fields with their doubled quotes undone
  // Where the current record's fields lie: in the text, or in unquoted_ when quotes were undone.
  struct FieldSpan {
    bool buffered;
    std::size_t offset;
    std::size_t length;
  };
  std::vector<FieldSpan> spans_;
};

}  // namespace ondrel::formats::csv
