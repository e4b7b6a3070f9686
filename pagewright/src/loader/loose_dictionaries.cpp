/*
 * Reads dictionaries, and the stream data behind them, straight from raw bytes at chosen offsets,
 * parsing with qpdf into an empty scratch document. Every parse goes through one BoundedInput
 * sized by read_budget from the byte count, so once that budget is spent `at` returns nothing.
 * stream_after takes a dictionary that `at` produced, finds the "stream" keyword after its end,
 * and takes the data length from /Length or from the next "endstream". next_endstream keeps its
 * last search so that repeated fallbacks reuse it.
 */
#include "loader/loose_dictionaries.h"

#include <qpdf/QPDFTokenizer.hh>

#include "loader/object_headers.h"

namespace pagewright::loader {

namespace {

// Where a stream's data starts: after "stream" and its end of line, past blanks before it.
std::optional<size_t> stream_data_start(std::string_view bytes, size_t from) {
  constexpr size_t kMaxBlanks = 256;
  size_t i = from;
  while (i < bytes.size() && i - from < kMaxBlanks && is_whitespace(bytes[i])) ++i;
  if (bytes.substr(i, 6) != "stream") return std::nullopt;
  i += 6;
  // CRLF is tested before a lone CR, so both bytes are consumed; with no line end at all, the data
  // starts right after the keyword.
  if (bytes.substr(i, 2) == "\r\n") return i + 2;
  if (i < bytes.size() && (bytes[i] == '\n' || bytes[i] == '\r')) return i + 1;
  return i;
}

}  // namespace

LooseDictionaries::LooseDictionaries(std::string_view bytes)
    : bytes_(bytes), input_(std::make_shared<BoundedInput>(bytes, read_budget(bytes.size()))) {
  scratch_.setSuppressWarnings(true);
  // The empty document gives parse and newStream an owner without reading any file.
  scratch_.emptyPDF();
}

std::optional<LooseDictionary> LooseDictionaries::at(size_t offset) {
  if (input_->exhausted()) return std::nullopt;
  try {
    input_->seek(static_cast<qpdf_offset_t>(offset), SEEK_SET);
    QPDFTokenizer tokenizer;
    bool empty = false;
    // The parse advances the shared input, so tell() just after it marks the end of the
    // dictionary; a non-dictionary, or any exception, yields none.
    QPDFObjectHandle object = QPDFObjectHandle::parse(input_, "dictionary", tokenizer, empty, nullptr, &scratch_);
    if (object.isDictionary()) return LooseDictionary{object, static_cast<size_t>(input_->tell())};
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

size_t LooseDictionaries::next_endstream(size_t from) {
  // Searches again only when there is no earlier search, when `from` lies before the earlier
  // start, or when `from` lies past the earlier hit. Example: a search from 100 found 500, so a
  // call from 300 reuses 500, since no "endstream" lies between.
  if (searched_from_ == std::string_view::npos || from < searched_from_ ||
      (found_at_ != std::string_view::npos && from > found_at_)) {
    searched_from_ = from;
    found_at_ = bytes_.find("endstream", from);
  }
  // No match means the data runs to the end of the bytes.
  return found_at_ == std::string_view::npos ? bytes_.size() : found_at_;
}

std::optional<QPDFObjectHandle> LooseDictionaries::stream_after(const LooseDictionary& dictionary) {
  auto start = stream_data_start(bytes_, dictionary.end);
  if (!start) return std::nullopt;
  std::string_view rest = bytes_.substr(*start);
  QPDFObjectHandle dict = dictionary.dict;
  QPDFObjectHandle length = dict.getKey("/Length");
  size_t size = 0;
  // /Length is used only when it is a non-negative integer that fits: /Length 1000 with 400 bytes
  // left falls back to "endstream".
  if (length.isInteger() && length.getIntValue() >= 0 && static_cast<uint64_t>(length.getIntValue()) <= rest.size())
    size = static_cast<size_t>(length.getIntValue());
  else
    size = next_endstream(*start) - *start;
  try {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&scratch_, std::string(rest.substr(0, size)));
    // Removing /Length from a shallow copy leaves the caller's dictionary intact, while the stream
    // keeps the other keys, such as its filters.
    QPDFObjectHandle filters = dict.shallowCopy();
    filters.removeKey("/Length");
    stream.replaceDict(filters);
    return stream;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pagewright::loader
