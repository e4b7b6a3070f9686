#pragma once
// A table for a file whose own tables cannot be read (a wrong "startxref", offsets an edit
// shifted, a cut end), rebuilt from the object headers as readers rebuild one: in one pass
// over the bytes, with the trailer's entries from whichever trailer or cross-reference stream
// names them.

#include <qpdf/QPDF.hh>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/object_headers.h"
#include "loader/xref_section.h"

namespace pagewright::loader {

struct RebuiltTable {
  // The file, a stream the cut left open closed, with a classic section of its objects.
  std::string bytes;
  // What the section was built from.
  size_t file_end = 0;  // where the section starts in `bytes`
  XrefEntries entries;
  std::string carried;  // the trailer entries carried over, without /Size
  long long size = 0;   // the largest /Size a trailer names
  // Object streams, in file order: the objects they keep need a stream section.
  std::vector<ObjectOpening> object_streams;
  // The stream the cut left open, closed here: its data ends where the file did.
  std::optional<objects::ObjId> cut_stream;
};

// None when the file has no object header.
std::optional<RebuiltTable> with_table_rebuilt(std::string_view bytes);

// The rebuilt file with a cross-reference stream instead, which also lists the objects kept in
// its object streams, read through `parsed`, the rebuilt file as the reader parsed it. Where an
// object is both written out and kept in a stream, the later in the file stands.
std::string with_compressed_objects(const RebuiltTable& table, QPDF& parsed);

// When the file was cut inside an object that an update wrote after a revision saved whole
// (an interrupted save or download): that revision, the bytes up to its "%%EOF". The update is
// lost with its table, and the document reads as it was last saved whole. None when the cut
// reached no object, or only the update's cross-reference stream (its objects are whole).
std::optional<std::string_view> last_whole_revision(std::string_view bytes);

// Where the "stream" keyword of a stream the file was cut inside stands (an interrupted
// download); none when the last stream is whole.
std::optional<size_t> open_stream_keyword(std::string_view bytes);
// What a rebuilt file gets after such a stream, so that the reader keeps what it still holds.
inline constexpr std::string_view kCutStreamEnding = "\nendstream\nendobj\n";

}  // namespace pagewright::loader
