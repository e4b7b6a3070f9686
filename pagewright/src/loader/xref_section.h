#pragma once
// A cross-reference section appended to a file, as an incremental update writes one: the
// reader takes its entries before any older section's.

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/object_id.h"

namespace pagewright::loader {

// Object -> where its header starts, or none to mark it free (gone from the file).
using XrefEntries = std::map<objects::ObjId, std::optional<size_t>>;

// An object kept in an object stream: the stream's number and the object's place in it.
struct CompressedEntry {
  uint32_t stream = 0;
  uint32_t index = 0;
};
// Object number -> where it is kept.
using CompressedEntries = std::map<uint32_t, CompressedEntry>;

// The bytes (moved in: the section is appended to them) followed by a classic table of
// `entries` (one per object number, the lowest generation where several are given) and a
// trailer holding `trailer_entries`, PDF text such as "/Size 9 /Root 1 0 R".
std::string with_xref_section(std::string bytes, const XrefEntries& entries, std::string_view trailer_entries);

// The bytes followed by an uncompressed cross-reference stream of `entries` and `compressed`
// (the two hold different numbers), whose dictionary also holds `carried` (entries without
// /Size) and a /Size of at least `size`. The stream takes the number after the highest listed.
std::string with_xref_stream(std::string bytes, const XrefEntries& entries, const CompressedEntries& compressed,
                             std::string_view carried, long long size);

// An incremental update of the parsed file `bytes`: `objects` (object number -> the PDF text of
// its value) written after them as objects of generation 0, then a classic section of them and
// `entries`, whose trailer carries the entries of `trailer` (the parsed one) and chains to the
// file's last section, so that the file's own sections serve for every other object.
std::string with_update(std::string_view bytes, QPDFObjectHandle trailer, XrefEntries entries,
                        const std::map<uint32_t, std::string>& objects = {});

// The entries a new section carries over from the file's trailers: /Root, /Info, /ID and
// /Encrypt, each from the first dictionary of `newest_first` that has it, written as it
// stands (a reference is never resolved), each preceded by a space.
std::string carried_trailer_entries(const std::vector<QPDFObjectHandle>& newest_first);

}  // namespace pagewright::loader
