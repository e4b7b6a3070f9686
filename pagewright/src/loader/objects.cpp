/*
 * Gives typed, non-throwing access to qpdf objects and reads stream data under a byte cap. The
 * page list is built once per document by the iterative page-tree walk and kept in the document's
 * Impl. Stream reads pipe qpdf's decoded output into a sink that throws once a cap is reached,
 * after reserving room for the predictor row buffers the stream's parameters ask for. When qpdf's
 * filters fail, `read` can decode the raw bytes locally up to the first fault, and then fall back
 * to the raw bytes. Page fonts come from walking the /Parent chain and merging each level's /Font
 * dictionary.
 */
#include "loader/objects.h"

#include <qpdf/Pipeline.hh>


#include "loader/limits.h"
#include "loader/page_tree.h"
#include "unicode/chars.h"

namespace pagewright::objects {

QPDF& qpdf_of(PdfDocument& doc) { return *doc.impl().qpdf; }

const std::vector<Handle>& pages(PdfDocument& doc) {
  auto& impl = doc.impl();
  // The walk runs only on the first request; later calls return the cached vector, so the tree is
  // walked and mended once per document.
  if (!impl.pages) impl.pages = loader::walk_page_tree(*impl.qpdf);
  return *impl.pages;
}

Handle resolve(Handle h) {
  // qpdf resolves one level on access; a value that is itself a reference is followed
  // here, at most max_reference_depth times.
  for (int i = 0; i < limits::max_reference_depth && h.isIndirect(); ++i) {
    // A handle with no owning document cannot be looked up and is kept as is; the next check then
    // returns it, because its id is unchanged.
    Handle next = h.getOwningQPDF() ? h.getOwningQPDF()->getObject(h.getObjGen()) : h;
    // A direct object, or a reference that maps back to its own id, ends the chain; otherwise the
    // next reference is followed.
    if (!next.isIndirect() || next.getObjGen() == h.getObjGen()) return next;
    h = next;
  }
  // After max_reference_depth steps, the last handle is returned still indirect, so the deref_
  // functions give nullopt for it.
  return h;
}

std::optional<Handle> deref_dict(Handle h) {
  Handle r = resolve(h);
  if (r.isDictionary()) return r;
  return std::nullopt;
}
std::optional<Handle> deref_array(Handle h) {
  Handle r = resolve(h);
  if (r.isArray()) return r;
  return std::nullopt;
}
std::optional<Handle> deref_stream(Handle h) {
  Handle r = resolve(h);
  if (r.isStream()) return r;
  return std::nullopt;
}

std::optional<double> number(Handle h) {
  // Unlike the _resolved forms, a reference where a number is expected gives nullopt, not the
  // number it points at.
  if (h.isIndirect()) return std::nullopt;
  if (h.isInteger()) return static_cast<double>(h.getIntValue());
  if (h.isReal()) return h.getNumericValue();
  return std::nullopt;
}
std::optional<int64_t> integer(Handle h) {
  if (h.isIndirect() || !h.isInteger()) return std::nullopt;
  return h.getIntValue();
}
std::optional<double> number_resolved(Handle h) {
  Handle r = resolve(h);
  if (r.isInteger()) return static_cast<double>(r.getIntValue());
  if (r.isReal()) return r.getNumericValue();
  return std::nullopt;
}
std::optional<int64_t> integer_resolved(Handle h) {
  Handle r = resolve(h);
  if (r.isInteger()) return r.getIntValue();
  return std::nullopt;
}

std::optional<std::string> name_text(Handle h) {
  if (!h.isName()) return std::nullopt;
  std::string n = h.getName();
  // qpdf keeps the slash in names: "/F1" becomes "F1".
  if (!n.empty() && n[0] == '/') n.erase(0, 1);
  return unicode::lossy_utf8(n);
}

bool is_name(Handle h, std::string_view name) {
  if (!h.isName()) return false;
  std::string n = h.getName();
  // is_name(h, "Page") matches "/Page" (size 5 = 4 + 1) but not "/Pages".
  return n.size() == name.size() + 1 && std::string_view(n).substr(1) == name;
}

std::optional<std::string> string_bytes(Handle h) {
  if (!h.isString()) return std::nullopt;
  return h.getStringValue();
}

std::optional<ObjId> reference_id(Handle h) {
  if (!h.isIndirect()) return std::nullopt;
  QPDFObjGen og = h.getObjGen();
  // The number and generation are narrowed by cast, the generation to 16 bits.
  return ObjId{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())};
}

namespace {

// Thrown from a sink's write to abort qpdf's pipeline at the cap; pipe_into catches it.
struct CapExceeded {};

// Collects piped stream data and stops at the cap instead of growing without bound.
class CappedSink final : public Pipeline {
 public:
  CappedSink(std::string& out, size_t cap) : Pipeline("pagewright capped sink", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    if (over_) return;
    // The room left is the cap minus what `out` holds, clamped at zero: with cap 100 and 90 bytes
    // held, a write of 11 throws and a write of 10 is kept.
    if (len > cap_ - std::min(cap_, out_.size())) {
      // Set before throwing, so the caller can tell a cap stop from a filter failure.
      over_ = true;
      throw CapExceeded{};
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string& out_;
  size_t cap_;
  bool over_ = false;
};

// Counts piped stream data, keeping none of it, and stops at the cap.
class CountingSink final : public Pipeline {
 public:
  explicit CountingSink(uint64_t cap) : Pipeline("pagewright counting sink", nullptr), left_(cap) {}
  void write(unsigned char const*, size_t len) override {
    if (over_) return;
    if (len > left_) {
      over_ = true;
      throw CapExceeded{};
    }
    left_ -= len;
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  uint64_t left_;
  bool over_ = false;
};

// Pipes the decoded data into the sink; false when the filters fail or the sink stops them.
template <typename Sink>
bool pipe_into(Handle stream, Sink& sink, qpdf_stream_decode_level_e level) {
  try {
    bool attempted = false;
    // A true result counts only when the sink never reached its cap.
    return stream.pipeStreamData(&sink, &attempted, 0, level, true, false) && !sink.over();
  } catch (const CapExceeded&) {
    return false;
  } catch (const std::exception&) {
    // Any other exception from qpdf's filters is reported as a failed decode and does not
    // propagate.
    return false;
  }
}

bool pipe(Handle stream, std::string& out, qpdf_stream_decode_level_e level, size_t cap, bool& over) {
  CappedSink sink(out, cap);
  const bool ok = pipe_into(stream, sink, level);
  over = sink.over();
  return ok;
}

StreamRead read(Handle stream, std::string& out, bool raw_fallback, bool keep_damaged) {
  out.clear();
  loader::UncountedStreamData uncounted;
  constexpr size_t cap = limits::max_decoded_stream_bytes;
  bool over = false;
  // Predictor row buffers are charged against the same cap. With cap C and buffers B, the decoded
  // data may take C - B bytes; when B alone reaches C, nothing is decoded.
  const uint64_t buffers = decoding_buffer_bytes(stream.getDict(), cap);
  if (buffers >= cap) return StreamRead::OverCap;
  if (pipe(stream, out, qpdf_dl_generalized, cap - buffers, over)) return StreamRead::Ok;
  // Passing the cap ends the read at once; the partial and raw fallbacks are not tried.
  if (over) {
    out.clear();
    return StreamRead::OverCap;
  }
  out.clear();
  // Only read_stream_until_damage takes this path, and only when filter_chain accepts every filter
  // of the stream.
  if (auto chain = keep_damaged ? filter_chain(stream.getDict()) : std::nullopt) {
    std::string raw;
    // The undecoded bytes get the full cap; their local decode below gets cap - buffers.
    if (pipe(stream, raw, qpdf_dl_none, cap, over)) {
      switch (loader::decode_until_damage(raw, *chain, cap - buffers, out)) {
        case loader::PartialDecode::OverCap:
          return StreamRead::OverCap;
        // Whole where the reader failed: still not a stream to trust as whole.
        case loader::PartialDecode::Whole:
        case loader::PartialDecode::Damaged:
          // An empty partial decode counts as a failure and falls through to the raw fallback.
          if (!out.empty()) return StreamRead::Damaged;
          break;
      }
    }
    out.clear();
  }
  if (raw_fallback) {
    // If the raw bytes cannot be piped, `out` is left empty; the result is still FilterFailed
    // unless those bytes pass the cap.
    if (!pipe(stream, out, qpdf_dl_none, cap, over)) out.clear();
    if (over) return StreamRead::OverCap;
  }
  return StreamRead::FilterFailed;
}

}  // namespace

StreamRead read_stream(Handle stream, std::string& out, bool raw_fallback) {
  return read(stream, out, raw_fallback, false);
}

StreamRead read_stream_until_damage(Handle stream, std::string& out, bool raw_fallback) {
  return read(stream, out, raw_fallback, true);
}

DecodedSize decoded_size(Handle stream, uint64_t cap) {
  loader::UncountedStreamData uncounted;
  const uint64_t buffers = decoding_buffer_bytes(stream.getDict(), cap);
  if (buffers >= cap) return DecodedSize::PastCap;
  CountingSink sink(cap - buffers);
  if (pipe_into(stream, sink, qpdf_dl_generalized)) return DecodedSize::Within;
  // A false result without the cap flag means the filters failed before the cap was reached.
  return sink.over() ? DecodedSize::PastCap : DecodedSize::Damaged;
}

FontMap resource_fonts(Handle resources) {
  FontMap out;
  auto res = deref_dict(resources);
  if (!res) return out;
  auto fonts = deref_dict(res->getKey("/Font"));
  if (!fonts) return out;
  for (const auto& [key, value] : fonts->getDictAsMap()) {
    // Keys drop their slash; entries that do not resolve to a dictionary are left out.
    if (auto dict = deref_dict(value)) out.emplace(key.substr(1), *dict);
  }
  return out;
}

std::optional<Handle> page_own_resources(Handle page) {
  if (!page.isDictionary()) return std::nullopt;
  return deref_dict(page.getKey("/Resources"));
}

FontMap page_fonts(Handle page) {
  FontMap out;
  Handle node = page;
  // The depth bound also ends a /Parent chain that loops; depth 0 is the page itself.
  for (int depth = 0; depth <= limits::max_parent_depth && node.isDictionary(); ++depth) {
    // emplace keeps an existing key, so a nearer level's font wins over an ancestor's font of the
    // same name.
    for (auto& [name, font] : resource_fonts(node.getKey("/Resources"))) out.emplace(name, font);
    auto parent = deref_dict(node.getKey("/Parent"));
    if (!parent) break;
    node = *parent;
  }
  return out;
}

}  // namespace pagewright::objects
