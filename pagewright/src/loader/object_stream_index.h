#pragma once
// The table an object stream's data opens with: the number of each object it keeps and where
// the object's text starts, as pairs of integers before /First.

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <string_view>
#include <vector>

namespace pagewright::loader {

struct StreamedObject {
  uint32_t number = 0;
  // Where its text starts in the stream's data (/First plus the listed offset).
  uint64_t start = 0;
};

// The objects the table at the start of `data` lists, in order, as far as its pairs read (at
// most /N of them); none when the stream's dictionary `dict` gives no usable /N and /First.
std::vector<StreamedObject> object_stream_index(QPDFObjectHandle dict, std::string_view data);

}  // namespace pagewright::loader
