#pragma once
// The reader's view of the file's bytes, with a bound on how much it may read in all. Some
// damaged files make the reader's recovery scan read the same bytes over and over (each line of
// a long run of comment lines tokenizes every line after it); the bound turns that into an error.

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include <cstdint>
#include <string_view>

#include "loader/read_bound.h"

namespace pagewright::loader {

// Bytes the reader may read over a document's life: many passes over the file and a floor
// for small ones, far more than any file needs that is read in a few passes.
uint64_t read_budget(size_t file_size);

// The unowned buffer over the bytes, a base so that it exists before the source that reads it.
struct BufferView {
  Buffer view;
};

class BoundedInput : private BufferView, public BufferInputSource {
 public:
  // `bytes` must outlive the source.
  BoundedInput(std::string_view bytes, uint64_t budget);

  size_t read(char* buffer, size_t length) override;
  qpdf_offset_t findAndSkipNextEOL() override;

  // Whether a read was refused: the reader may have turned the refusal into a missing object,
  // so whatever was read from the document since is incomplete.
  bool exhausted() const { return exhausted_; }

 private:
  void spend(uint64_t bytes);

  uint64_t left_;
  bool exhausted_ = false;
};

// While one is alive on this thread, reads of a stream's data are not counted. Each such read
// is bounded by its stream's length, and the pages that share a stream (a letterhead form, a
// font) each read it again: that repeats our work, not the file's. The document's structure is
// checked when it is loaded, so no recovery scan can start inside one.
class UncountedStreamData {
 public:
  UncountedStreamData();
  ~UncountedStreamData();
  UncountedStreamData(const UncountedStreamData&) = delete;
  UncountedStreamData& operator=(const UncountedStreamData&) = delete;
};

}  // namespace pagewright::loader
