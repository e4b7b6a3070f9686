#include <qpdf/QPDFExc.hh>

#include <fmt/format.h>

#include "loader/bounded_input.h"
#include "loader/document.h"
#include "loader/objects.h"
#include "loader/repairs.h"
#include "loader/sniff.h"
#include "loader/struct_names.h"
#include "log/log.h"

namespace pagewright {

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;
std::string_view PdfDocument::bytes() const { return impl_->bytes; }

namespace loader {

namespace {

// A failure of the reader, sorted into the library's error kinds by meaning.
struct ReaderFailure {
  PdfError error;
};

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

PdfError map_qpdf_exception(const QPDFExc& e) {
  const std::string& detail = e.getMessageDetail();
  std::string text = e.what();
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
  } catch (const QPDFExc& e) {
    return std::unexpected(ReaderFailure{map_qpdf_exception(e)});
  } catch (const std::bad_alloc&) {
    return std::unexpected(ReaderFailure{PdfError::io("out of memory")});
  } catch (const std::exception& e) {
    return std::unexpected(ReaderFailure{PdfError::parse(e.what())});
  }
}

// The bytes to parse, and what keeps them alive when the caller does not.
struct Input {
  std::string_view bytes;
  std::shared_ptr<const std::string> kept;
};

Input kept_input(std::string bytes) {
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  return Input{*kept, kept};
}

std::expected<std::unique_ptr<PdfDocument::Impl>, ReaderFailure> parse_with(const Input& input,
                                                                           const char* password) {
  return guarded([&] {
    auto impl = std::make_unique<PdfDocument::Impl>();
    impl->bytes = input.bytes;
    impl->kept = input.kept;
    impl->qpdf = std::make_unique<QPDF>();
    impl->qpdf->setSuppressWarnings(true);
    impl->qpdf->processInputSource(std::make_shared<BoundedInput>(impl->bytes, read_budget(impl->bytes.size())),
                                   password);
    return impl;
  });
}

bool is_encrypted_failure(const ReaderFailure& f) { return f.error.kind == PdfError::Kind::Encrypted; }

std::expected<std::unique_ptr<PdfDocument::Impl>, ReaderFailure> load_with_password(
    const Input& bytes, const std::optional<std::string>& password) {
  std::string given = password.value_or("");
  auto first = parse_with(bytes, given.c_str());
  if (first || given.empty()) return first;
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
  auto first = try_load_document(input, password);
  if (first) return finish(std::move(*first));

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
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, "pagewright", "loaded PDF after repairing malformed container bytes");
      return finish(std::move(*doc));
    }
    if (is_encrypted_failure(doc.error())) return std::unexpected(doc.error().error);
  }
  return std::unexpected(first.error().error);
}

}  // namespace

std::expected<LoadedPdf, PdfError> load_pdf(std::string bytes, const std::optional<std::string>& password) {
  return load(kept_input(std::move(bytes)), password);
}

std::expected<LoadedPdf, PdfError> load_pdf_in_place(std::string_view bytes, const std::optional<std::string>& password) {
  return load(Input{bytes, nullptr}, password);
}

}  // namespace loader
}  // namespace pagewright
