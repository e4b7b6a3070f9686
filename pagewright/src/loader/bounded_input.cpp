/*
 * Charges the bytes the PDF reader reads from the in-memory file against a budget, and throws
 * qpdf's damaged-file error once the budget runs out. read and findAndSkipNextEOL delegate to
 * BufferInputSource and then charge what they used. A thread-local counter, raised while an
 * UncountedStreamData guard lives, lets reads pass without any charge.
 */
#include "loader/bounded_input.h"

#include <qpdf/QPDFExc.hh>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace pagewright::loader {

namespace {
// A depth rather than a flag, so nested guards on one thread end uncounting only when the
// outermost one dies.
thread_local int uncounted_stream_data = 0;
}  // namespace

PdfError read_bound_error() { return PdfError::parse(fmt::format("damaged file: {}", kReadBoundText)); }

uint64_t read_budget(size_t file_size) {
  constexpr uint64_t kPasses = 32;
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  const uint64_t size = file_size;
  // Budgets that would overflow saturate to the maximum. A 1,000,000-byte file gets 32,000,000 +
  // 67,108,864 = 99,108,864 bytes.
  if (size > (std::numeric_limits<uint64_t>::max() - kFloor) / kPasses) return std::numeric_limits<uint64_t>::max();
  return size * kPasses + kFloor;
}

BoundedInput::BoundedInput(std::string_view bytes, uint64_t budget)
    : BufferView{Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size())},
      BufferInputSource("input.pdf", &view),
      left_(budget) {}

void BoundedInput::spend(uint64_t bytes) {
  // An overspend empties the budget and marks it exhausted before throwing, so exhausted() reports
  // it even after the reader catches the error.
  if (bytes > left_) {
    left_ = 0;
    exhausted_ = true;
    throw QPDFExc(qpdf_e_damaged_pdf, getName(), "", tell(), std::string(kReadBoundText));
  }
  left_ -= bytes;
}

size_t BoundedInput::read(char* buffer, size_t length) {
  if (uncounted_stream_data > 0) return BufferInputSource::read(buffer, length);
  // Once spent, every further read fails, so a caller that recovers from one error still ends.
  if (left_ == 0) spend(1);
  size_t n = BufferInputSource::read(buffer, length);
  spend(n);
  return n;
}

qpdf_offset_t BoundedInput::findAndSkipNextEOL() {
  if (left_ == 0) spend(1);
  qpdf_offset_t from = tell();
  qpdf_offset_t at = BufferInputSource::findAndSkipNextEOL();
  // At least one byte is charged even when the position does not move, so repeated scans at the
  // end of the data still drain the budget.
  spend(static_cast<uint64_t>(std::max<qpdf_offset_t>(1, tell() - from)));
  return at;
}

UncountedStreamData::UncountedStreamData() { ++uncounted_stream_data; }
UncountedStreamData::~UncountedStreamData() { --uncounted_stream_data; }

}  // namespace pagewright::loader
