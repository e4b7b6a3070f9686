#include <qpdf/QPDFExc.hh>

#include "loader/bounded_input.h"
#include "loader/catalog.h"
#include "loader/damaged_object_streams.h"
#include "loader/document.h"
#include "loader/limits.h"
#include "loader/objects.h"
#include "loader/offset_repair.h"
#include "loader/page_tree.h"
#include "loader/repairs.h"
#include "loader/sniff.h"
#include "loader/struct_names.h"
#include "loader/structure_streams.h"
#include "loader/table_rebuild.h"
#include "log/log.h"

namespace pagewright {

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;
std::string_view PdfDocument::bytes() const { return impl_->bytes; }
bool PdfDocument::read_refused() const { return impl_->input && impl_->input->exhausted(); }
std::optional<objects::ObjId> PdfDocument::cut_stream() const { return impl_->cut_stream; }
bool PdfDocument::repaired() const { return impl_->repaired; }

namespace loader {

namespace {

// A failure of the reader, sorted into the library's error kinds by meaning. A final one
// ends the load: no repaired copy can mend it.
struct ReaderFailure {
  PdfError error;
  bool final = false;
};

// Thrown past every repair: the file itself asks for more than the reader may take.
struct FinalFailure {
  PdfError error;
};

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

PdfError map_qpdf_exception(const QPDFExc& e) {
  const std::string& detail = e.getMessageDetail();
  std::string text = e.what();
  if (detail == kReadBoundText) return read_bound_error();
  switch (e.getErrorCode()) {
    case qpdf_e_system:
      return PdfError::io(detail.empty() ? text : detail);
    case qpdf_e_password:
      return PdfError::encrypted();
    case qpdf_e_unsupported:
      if (contains(text, "encrypt")) return PdfError::encrypted();
      return PdfError::parse(text);
    case qpdf_e_damaged_pdf:
      if (contains(text, "invalid file header") || contains(text, "can't find PDF header"))
        return PdfError::not_pdf("invalid PDF file header");
      // Broken object streams, object offsets and object-number mismatches are damage
      // to the file's structure rather than to its syntax.
      if (contains(text, "object stream") || contains(text, "offset") ||
          (contains(text, "expected") && contains(text, " obj")))
        return PdfError::invalid_structure();
      return PdfError::parse(text);
    default:
      return PdfError::parse(text);
  }
}

template <typename Fn>
std::expected<std::unique_ptr<PdfDocument::Impl>, ReaderFailure> guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const FinalFailure& f) {
    return std::unexpected(ReaderFailure{f.error, true});
  } catch (const QPDFExc& e) {
    return std::unexpected(ReaderFailure{map_qpdf_exception(e)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(ReaderFailure{PdfError::io("out of memory")});
  } catch (const std::exception& e) {
    return std::unexpected(ReaderFailure{PdfError::parse(e.what())});
  }
}

// The bytes to parse, and what keeps them alive when the caller does not.
// `checked`: the structure streams found within the cap before parsing, by where they stand in
// the bytes (a mended or rebuilt copy keeps the bytes in place and adds to their end).
struct Input {
  std::string_view bytes;
  std::shared_ptr<const std::string> kept;
  std::shared_ptr<const CheckedStreams> checked;
};

Input kept_input(std::string bytes, std::shared_ptr<const CheckedStreams> checked = nullptr) {
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  return Input{*kept, kept, std::move(checked)};
}

using ImplPtr = std::unique_ptr<PdfDocument::Impl>;

ImplPtr new_impl(const Input& input) {
  auto impl = std::make_unique<PdfDocument::Impl>();
  impl->bytes = input.bytes;
  impl->kept = input.kept;
  impl->checked_streams = input.checked;
  impl->input = std::make_shared<BoundedInput>(impl->bytes, read_budget(impl->bytes.size()));
  impl->qpdf = std::make_unique<QPDF>();
  impl->qpdf->setSuppressWarnings(true);
  return impl;
}

// Whether the document has a catalog; one put in the trailer's place makes it a repaired file.
bool has_catalog(PdfDocument::Impl& impl) {
  const Catalog catalog = with_catalog(*impl.qpdf);
  if (catalog == Catalog::Found) impl.repaired = true;
  return catalog != Catalog::Missing;
}

// The reader decodes object streams itself when it first reads an object kept in one: each is
// checked against the cap before any is read, unless the check before parsing passed it.
void check_object_streams(PdfDocument::Impl& impl) {
  static const CheckedStreams none;
  if (auto over = oversized_object_stream(*impl.qpdf, impl.bytes, impl.checked_streams ? *impl.checked_streams : none))
    throw FinalFailure{oversized_stream_error(*over)};
}

// A parse that fails where the reader would start its own recovery scan; recovery stays on
// afterwards for what it mends without a scan (a stream's wrong /Length).
ImplPtr parse_without_scan(const Input& input, const char* password) {
  ImplPtr impl = new_impl(input);
  impl->qpdf->setAttemptRecovery(false);
  impl->qpdf->processInputSource(impl->input, password);
  impl->qpdf->setAttemptRecovery(true);
  check_object_streams(*impl);
  return impl;
}

bool is_encryption_failure(const QPDFExc& e) { return map_qpdf_exception(e).kind == PdfError::Kind::Encrypted; }

// What `parse` gives, or none when it fails other than by encryption or lack of memory.
template <typename Parse>
ImplPtr unless_it_fails(Parse&& parse) {
  try {
    return parse();
  } catch (const QPDFExc& e) {
    if (is_encryption_failure(e)) throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
  }
  return nullptr;
}

// A parse of a copy whose table was mended; none when it still needs mending or fails other
// than by encryption.
ImplPtr parse_mended(std::string bytes, const Input& origin, const char* password) {
  return unless_it_fails([&]() -> ImplPtr {
    ImplPtr impl = parse_without_scan(kept_input(std::move(bytes), origin.checked), password);
    impl->repaired = true;
    return stale_xref_entries(impl->bytes, *impl->qpdf).empty() ? std::move(impl) : nullptr;
  });
}

// The reader's own parse with its recovery, as the last resort. A recovery scan still to come
// runs now, under the bound on reading, not later inside a read of stream data.
ImplPtr parse_recovering(const Input& input, const char* password) {
  ImplPtr impl = new_impl(input);
  impl->qpdf->processInputSource(impl->input, password);
  auto stale = stale_xref_entries(impl->bytes, *impl->qpdf);
  if (!stale.empty())
    impl->qpdf->getObject(static_cast<int>(stale.front().number), stale.front().generation).getTypeCode();
  check_object_streams(*impl);
  impl->repaired = true;
  return impl;
}

// Whether the parsed table keeps objects in an object stream whose data the reader cannot
// decode. Those stored before the damage are then read from a copy that writes them out, which
// takes `doc`'s place. Either way it is a repaired file: damage that took its pages makes it
// an error, not a blank document.
bool read_damaged_object_streams(ImplPtr& doc, const Input& origin, const char* password) {
  if (!doc->checked_streams) return false;
  const std::vector<int> streams = damaged_object_streams(*doc->qpdf, doc->bytes, doc->checked_streams->damaged);
  if (streams.empty()) return false;
  std::optional<std::string> copy;
  try {
    copy = with_objects_read_before_damage(doc->bytes, *doc->qpdf, streams);
  } catch (const QPDFExc&) {
  }
  if (!copy) return false;
  if (ImplPtr read = parse_mended(std::move(*copy), origin, password)) doc = std::move(read);
  doc->repaired = true;
  return true;
}

// The file as it was last saved whole, when a cut reached an update written after it; none
// when there is no such revision or its table does not read cleanly.
ImplPtr parse_last_whole_revision(const Input& input, const char* password) {
  auto revision = last_whole_revision(input.bytes);
  if (!revision) return nullptr;
  return unless_it_fails([&]() -> ImplPtr {
    ImplPtr doc = parse_without_scan(Input{*revision, input.kept, input.checked}, password);
    doc->repaired = true;
    return stale_xref_entries(doc->bytes, *doc->qpdf).empty() && has_catalog(*doc) ? std::move(doc) : nullptr;
  });
}

// The file read through a table rebuilt from its object headers; none when that gives no
// document with a catalog.
ImplPtr parse_rebuilt(const Input& input, const char* password) {
  auto table = with_table_rebuilt(input.bytes);
  if (!table) return nullptr;
  ImplPtr doc;
  if (table->object_streams.empty()) {
    doc = parse_mended(std::move(table->bytes), input, password);
  } else if (ImplPtr outer = parse_mended(table->bytes, input, password)) {
    doc = parse_mended(with_compressed_objects(*table, *outer->qpdf), input, password);
  }
  if (!doc || !has_catalog(*doc)) return nullptr;
  doc->cut_stream = table->cut_stream;
  return doc;
}

// One parse attempt. Offsets an edit has shifted are found and mended in one pass over the
// file before the reader would scan for them, which costs it time quadratic in a run of
// comment lines. A parse that gives no catalog is no answer: the next repair is tried, and
// the reader's own recovery last.
std::expected<ImplPtr, ReaderFailure> parse_with(const Input& input, const char* password) {
  return guarded([&]() -> ImplPtr {
    ImplPtr parsed;
    try {
      parsed = parse_without_scan(input, password);
    } catch (const QPDFExc& e) {
      if (is_encryption_failure(e)) throw;
    }
    // Read around a damaged object stream that took the catalog with it: what stands when no
    // other repair finds one, since the reader's own recovery reads the same table.
    ImplPtr catalog_lost;
    if (parsed) {
      if (auto mended_bytes = with_offsets_mended(input.bytes, *parsed->qpdf))
        parsed = parse_mended(std::move(*mended_bytes), input, password);
      if (parsed) {
        const bool damaged = read_damaged_object_streams(parsed, input, password);
        if (has_catalog(*parsed)) return parsed;
        if (damaged) catalog_lost = std::move(parsed);
      }
    }
    if (ImplPtr whole = parse_last_whole_revision(input, password)) return whole;
    if (ImplPtr rebuilt = parse_rebuilt(input, password)) return rebuilt;
    if (catalog_lost) {
      put_bare_catalog(*catalog_lost->qpdf);
      return catalog_lost;
    }
    ImplPtr recovered = parse_recovering(input, password);
    // The reader's own failure when it has none either.
    if (!has_catalog(*recovered)) recovered->qpdf->getRoot();
    return recovered;
  });
}

bool is_encrypted_failure(const ReaderFailure& f) { return f.error.kind == PdfError::Kind::Encrypted; }
// A failure that ends the load: trying other copies of the bytes cannot help.
bool is_final_failure(const ReaderFailure& f) { return f.final || is_encrypted_failure(f); }

std::expected<std::unique_ptr<PdfDocument::Impl>, ReaderFailure> load_with_password(
    const Input& bytes, const std::optional<std::string>& password) {
  std::string given = password.value_or("");
  auto first = parse_with(bytes, given.c_str());
  if (first || given.empty() || first.error().final) return first;
  auto empty = parse_with(bytes, "");
  if (empty) return empty;
  return first;
}

std::expected<std::unique_ptr<PdfDocument::Impl>, ReaderFailure> try_load_document(
    const Input& bytes, const std::optional<std::string>& password) {
  auto doc = parse_with(bytes, nullptr);
  if (!doc) {
    if (is_encrypted_failure(doc.error())) return load_with_password(bytes, password);
    return doc;
  }
  bool encrypted = false;
  try {
    encrypted = objects::deref_dict((*doc)->qpdf->getTrailer().getKey("/Encrypt")).has_value();
  } catch (const std::exception&) {
    encrypted = false;
  }
  if (encrypted) return load_with_password(bytes, password);
  return doc;
}

std::expected<LoadedPdf, PdfError> finish(std::unique_ptr<PdfDocument::Impl> impl) {
  auto doc = std::make_unique<PdfDocument>(std::move(impl));
  try {
    size_t count = objects::pages(*doc).size();
    if (doc->read_refused()) return std::unexpected(read_bound_error());
    // Never "no text" for a file whose pages are all lost: a damaged one that lost its page
    // tree with them, or one whose tree lists none that is left.
    QPDF& qpdf = *doc->impl().qpdf;
    if (count == 0 && ((doc->repaired() && !has_page_tree(qpdf)) || lists_pages(qpdf)))
      return std::unexpected(PdfError::parse("damaged file: none of its pages can be found"));
    LoadedPdf loaded;
    loaded.page_count = static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX));
    loaded.document = std::move(doc);
    return loaded;
  } catch (const QPDFExc& e) {
    return std::unexpected(map_qpdf_exception(e));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError::parse(e.what()));
  }
}

std::expected<LoadedPdf, PdfError> load(Input input, const std::optional<std::string>& password) {
  if (auto fixed = fix_bare_struct_names(input.bytes)) input = kept_input(std::move(*fixed));
  auto checked = std::make_shared<CheckedStreams>();
  if (auto stream = oversized_structure_stream(input.bytes, limits::max_decoded_stream_bytes, checked.get()))
    return std::unexpected(oversized_stream_error(*stream));
  input.checked = std::move(checked);
  auto first = try_load_document(input, password);
  if (first) return finish(std::move(*first));
  if (first.error().final) return std::unexpected(first.error().error);

  const std::string_view data = input.bytes;
  std::vector<std::string> candidates;
  push_repair_candidate(candidates, complete_truncated_eof(data), data);
  push_repair_candidate(candidates, append_startxref_trailer(data), data);
  // A byte-order mark, blank lines or a banner before the header: the copy from the header on.
  if (size_t i = pdf_header_offset(data).value_or(0); i > 0) {
    std::string trimmed(data.substr(i));
    auto eof = complete_truncated_eof(trimmed);
    auto xref = append_startxref_trailer(trimmed);
    push_repair_candidate(candidates, std::move(trimmed), data);
    push_repair_candidate(candidates, std::move(eof), data);
    push_repair_candidate(candidates, std::move(xref), data);
  }
  for (std::string& candidate : candidates) {
    auto doc = try_load_document(kept_input(std::move(candidate)), password);
    if (doc) {
      (*doc)->repaired = true;
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, "pagewright", "loaded PDF after repairing malformed container bytes");
      return finish(std::move(*doc));
    }
    if (is_final_failure(doc.error())) return std::unexpected(doc.error().error);
  }
  return std::unexpected(first.error().error);
}

}  // namespace

std::expected<LoadedPdf, PdfError> load_pdf(std::string bytes, const std::optional<std::string>& password) {
  return load(kept_input(std::move(bytes)), password);
}

std::expected<LoadedPdf, PdfError> load_pdf_in_place(std::string_view bytes, const std::optional<std::string>& password) {
  return load(Input{bytes, nullptr, nullptr}, password);
}

}  // namespace loader
}  // namespace pagewright
