#pragma once
// pagewright's access to the object-model reader (qpdf). Included only by the .cpp files
// of the stages that read PDF objects; it throws nothing that those stages do not catch.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "loader/bounded_input.h"
#include "loader/document.h"
#include "loader/object_id.h"
#include "loader/partial_decode.h"

namespace pagewright {

namespace loader {
struct CheckedStreams;
}

struct PdfDocument::Impl {
  // The bytes the reader parses: the caller's where it keeps them, else `kept`.
  std::string_view bytes;
  std::shared_ptr<const std::string> kept;
  std::shared_ptr<loader::BoundedInput> input;
  std::unique_ptr<QPDF> qpdf;
  std::optional<std::vector<QPDFObjectHandle>> pages;
  std::optional<objects::ObjId> cut_stream;
  // The structure streams checked before parsing.
  std::shared_ptr<const loader::CheckedStreams> checked_streams;
  // Read through a repair: a page tree that yields no page means the damage lost them.
  bool repaired = false;
};

namespace objects {

using Handle = QPDFObjectHandle;

QPDF& qpdf_of(PdfDocument& doc);
// The page tree in order (page number n is element n - 1).
const std::vector<Handle>& pages(PdfDocument& doc);

// Follows indirect references (bounded) and gives the object they end at.
Handle resolve(Handle h);
std::optional<Handle> deref_dict(Handle h);
std::optional<Handle> deref_array(Handle h);
std::optional<Handle> deref_stream(Handle h);

std::optional<double> number(Handle h);          // integer or real, no reference followed
std::optional<int64_t> integer(Handle h);        // integer only
std::optional<double> number_resolved(Handle h);  // through a reference
std::optional<int64_t> integer_resolved(Handle h);
// Name bytes without the slash, read as UTF-8 (invalid sequences replaced).
std::optional<std::string> name_text(Handle h);
bool is_name(Handle h, std::string_view name);
std::optional<std::string> string_bytes(Handle h);

std::optional<ObjId> reference_id(Handle h);  // the id when h is an indirect reference

// What a stream's decoding parameters (in its dictionary) ask to allocate besides the decoded
// data, saturating at `cap`: the row buffers of its predictors.
uint64_t decoding_buffer_bytes(Handle dict, uint64_t cap);

// The stream's filters, in order; none when one of them (or its parameters) is not among those
// data can be decoded up to a fault in.
std::optional<std::vector<loader::StreamFilter>> filter_chain(Handle dict);

enum class StreamRead { Ok, Damaged, FilterFailed, OverCap };
// Decoded data of a stream, capped at limits::max_decoded_stream_bytes, which also bounds the
// buffers its decoding parameters ask for. On FilterFailed, `out` holds the raw bytes when
// `raw_fallback` is set (themselves capped). Never Damaged: for data that must be whole (font
// programs, maps of glyph ids).
StreamRead read_stream(Handle stream, std::string& out, bool raw_fallback);
// The same, but a stream whose filters fail partway is Damaged, with what they decoded before
// the fault in `out` (never empty), as readers keep it: for content, forms, text maps and
// object streams, where every whole operation or entry counts.
StreamRead read_stream_until_damage(Handle stream, std::string& out, bool raw_fallback);
enum class DecodedSize { Within, Damaged, PastCap };
// Whether decoding the stream would take more than `cap` bytes, its predictors' buffers
// counted: decoded into a counter, so nothing of it is kept. A stream whose filters fail
// counts what they gave before failing, and is Damaged when that is within the cap.
DecodedSize decoded_size(Handle stream, uint64_t cap);

// Fonts of a page: name bytes -> font dictionary, from every Resources that applies to
// it (nearer definitions win), in byte order of the names.
using FontMap = std::map<std::string, Handle>;
FontMap page_fonts(Handle page);
// Fonts of a resources dictionary (values that resolve to dictionaries).
FontMap resource_fonts(Handle resources);
// The page's own /Resources (dictionary or reference to one).
std::optional<Handle> page_own_resources(Handle page);

}  // namespace objects
}  // namespace pagewright
