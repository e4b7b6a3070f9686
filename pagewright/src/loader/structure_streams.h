#pragma once
// Cross-reference and object streams are decoded by the reader itself, outside our cap on
// decoded streams: one whose decoding parameters ask for buffers past the cap (a few bytes of
// /Columns ask for a gigabyte), or whose data inflates past it (2 MB of deflated padding
// inflate to 2 GiB), makes the file an error before the reader allocates for it.

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "loader/error.h"
#include "loader/limits.h"
#include "loader/loose_dictionaries.h"
#include "loader/object_headers.h"
#include "loader/object_id.h"

namespace pagewright::loader {

struct OversizedStream {
  objects::ObjId id;
  // The parameters alone ask past the cap; else the data inflates past it.
  bool by_parameters = false;
  uint64_t cap = limits::max_decoded_stream_bytes;
};

// Where the headers stand of the streams a check found within the cap, and of those among them
// whose filters failed partway: the reader loses every object kept in such an object stream.
struct CheckedStreams {
  std::set<size_t> within_cap;
  std::set<size_t> damaged;
};

// Before parsing: the streams the bytes call cross-reference or object streams, and the
// sections the reader will read from "startxref" on, whatever they call themselves. Those found
// within the cap go to `passed` when it is given.
std::optional<OversizedStream> oversized_structure_stream(std::string_view bytes,
                                                          uint64_t cap = limits::max_decoded_stream_bytes,
                                                          CheckedStreams* passed = nullptr);
// After parsing and before any object is read from one: every stream the parsed table holds
// objects in, but those that `passed` the check of `bytes` before parsing (not in an encrypted
// file, whose data that check could only read encrypted).
std::optional<OversizedStream> oversized_object_stream(QPDF& parsed, std::string_view bytes,
                                                       const CheckedStreams& passed,
                                                       uint64_t cap = limits::max_decoded_stream_bytes);

PdfError oversized_stream_error(const OversizedStream& stream);

// Streams whose dictionary names `type` ("XRef", "ObjStm"), found by the name in the bytes,
// in file order.
struct NamedStream {
  ObjectOpening opening;
  LooseDictionary dictionary;
};
std::vector<NamedStream> named_streams(std::string_view bytes, LooseDictionaries& dictionaries, std::string_view type);

}  // namespace pagewright::loader
