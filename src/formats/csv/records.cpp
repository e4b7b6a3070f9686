/*
 * Splits delimited text into records, one per call, keeping its read position between calls.
 * Unquoted fields are scanned through a 256-entry byte table that marks field ends and unprintable
 * bytes. Quoted fields jump from quote to quote and are copied into a shared buffer only when
 * doubled quotes must be undone or text follows the closing quote. Each field is first kept as a
 * span, and views are built once the record is complete.
 */
#include "formats/csv/records.h"

namespace ondrel::formats::csv {

// Every byte outside 0x20 to 0x7E is unprintable; the delimiter, LF and CR also end a field, so a
// TAB delimiter carries both bits.
RecordReader::RecordReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
  for (std::size_t c = 0; c < byte_kinds_.size(); ++c) {
    if (c < 0x20 || c > 0x7E) byte_kinds_[c] = unprintable;
  }
  for (char end : {delimiter, '\n', '\r'}) byte_kinds_[static_cast<unsigned char>(end)] |= ends_field;
}

bool RecordReader::next(std::vector<std::string_view>& fields) {
  fields.clear();
  const char* data = text_.data();
  const std::size_t size = text_.size();
  while (pos_ < size && (data[pos_] == '\n' || data[pos_] == '\r')) ++pos_;
  // The skip above drops bare line ends, so blank lines yield no record; false comes only when
  // nothing but line ends remains.
  if (pos_ >= size) return false;

  std::uint8_t seen = 0;
  auto field_end = [&](std::size_t from) {
    while (from < size) {
      const std::uint8_t kind = byte_kinds_[static_cast<unsigned char>(data[from])];
      if (kind & ends_field) break;
      seen |= kind;
      ++from;
    }
    return from;
  };

  unquoted_.clear();
  bool quoted = false;
  auto& spans = spans_;
  spans.clear();
  while (true) {
    if (pos_ < size && data[pos_] == '"') {
      quoted = true;
      ++pos_;
      const std::size_t start = pos_;
      std::size_t end = size;
      // The field stays a plain view of the text until a doubled quote is met; from then on it is
      // built in unquoted_.
      bool in_buffer = false;
      const std::size_t buffer_start = unquoted_.size();
      while (true) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {
          if (in_buffer) unquoted_.append(text_.substr(pos_));
          pos_ = size;
          break;
        }
        if (!in_buffer) {
          if (quote + 1 < size && data[quote + 1] == '"') {
            unquoted_.append(text_.substr(start, quote - start));
            in_buffer = true;
          } else {
            end = quote;
            pos_ = quote + 1;
            break;
          }
        } else {
          unquoted_.append(text_.substr(pos_, quote - pos_));
          if (!(quote + 1 < size && data[quote + 1] == '"')) {
            pos_ = quote + 1;
            break;
          }
        }
        unquoted_ += '"';
        pos_ = quote + 2;
      }
      // Text after the closing quote belongs to the field as written.
      const std::size_t after = field_end(pos_);
      // Text after the closing quote, as in "q"tail, moves the quoted part into the buffer so both
      // join into one field, giving qtail.
      if (after > pos_ && !in_buffer) {
        unquoted_.append(text_.substr(start, end - start));
        in_buffer = true;
      }
      if (in_buffer) {
        unquoted_.append(text_.substr(pos_, after - pos_));
        spans.push_back({true, buffer_start, unquoted_.size() - buffer_start});
      } else {
        spans.push_back({false, start, end - start});
      }
      pos_ = after;
    } else {
      const std::size_t end = field_end(pos_);
      spans.push_back({false, pos_, end - pos_});
      pos_ = end;
    }
    if (pos_ >= size) break;
    if (data[pos_] == delimiter_) {
      ++pos_;
      continue;
    }
    // A CR LF pair counts as one record end.
    pos_ += (data[pos_] == '\r' && pos_ + 1 < size && data[pos_ + 1] == '\n') ? 2 : 1;
    break;
  }
  // Views are made only now because appending to unquoted_ may have moved its storage.
  for (const auto& span : spans) {
    fields.push_back(span.buffered ? std::string_view(unquoted_).substr(span.offset, span.length)
                                   : text_.substr(span.offset, span.length));
  }
  // Quoted fields were found without looking at each byte: look now.
  for (std::size_t i = 0; i < fields.size() && quoted && !(seen & unprintable); ++i) {
    for (char c : fields[i]) seen |= byte_kinds_[static_cast<unsigned char>(c)] & unprintable;
  }
  printable_ = !(seen & unprintable);
  return true;
}

}  // namespace ondrel::formats::csv
