/*
 * Turns input bytes, or a file on disk, into Markdown or a document model. It first settles a
 * format, then hands the data to a reader. File input goes through read_input_file, which reads a
 * regular file whole; markdown_from_path then tries content detection before the path's extension.
 * The byte routes take a format the caller names without checking it, and detect only when none is
 * named. markdown_of sends PDF and CSV straight to their Markdown converters and every other
 * format through parse_document and render_markdown. When no format can be settled, undetected
 * reports an encrypted compound package as Encrypted instead of as unsupported.
 */
#include "formats/routes.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/backends.h"
#include "formats/detect.h"
#include "package/ole.h"
#include "shared/core/utf8.h"

namespace ondrel {

namespace {

// Deleter for a heap-held descriptor, so every early return in read_input_file closes it; a
// negative descriptor is only freed, never closed.
struct FdCloser {
  void operator()(int* fd) const {
    if (fd && *fd >= 0) ::close(*fd);
    delete fd;
  }
};

// PDF and CSV skip the document model and produce Markdown directly. Every other format is parsed
// into a model::Document and then rendered; a parse error is passed on unchanged.
Result<std::string> markdown_of(ByteView data, InputFormat format) {
  if (format == InputFormat::pdf) return pdf_to_markdown(data);
  if (format == InputFormat::csv) return csv_to_markdown(data);
  auto document = parse_document(data, format);
  if (!document) return std::unexpected(std::move(document.error()));
  return render_markdown(*document);
}

// A format the caller names wins without looking at the bytes. Only an absent one falls back to
// content detection, which can also come back empty.
std::optional<InputFormat> settle_format(ByteView data, std::optional<InputFormat> format) {
  if (format) return format;
  return detect_format(data);
}

// Error text for the byte routes, which have no path or extension to fall back on.
constexpr std::string_view undetected_message = "unrecognized file content: name the format explicitly";

// An input whose format is unknown, unless it is an encrypted OOXML package: that compound
// file names no format, but the answer the user needs is that it is encrypted.
ConvertError undetected(ByteView data, std::string message) {
  // The compound file is opened only when the signature matches. A failed open, or a package that
  // is not encrypted, falls through to the unsupported error with the caller's message.
  if (package::has_ole_signature(data)) {
    if (auto file = package::OleFile::open(data); file && package::is_encrypted_package(*file)) return Encrypted{};
  }
  return unsupported(std::move(message));
}

}  // namespace

// Reads through a raw descriptor so the file type can be checked on the open descriptor before any
// read. Each system-call failure becomes an Io error carrying its errno.
Result<Bytes> read_input_file(std::string_view path) {
  const std::string c_path(path);
  // open() takes a C string, so an embedded NUL would cut the path short; such a path is refused
  // with EINVAL before any system call.
  if (c_path.find('\0') != std::string::npos) return std::unexpected(io_error(EINVAL));
  // O_NONBLOCK: opening a FIFO must not wait for a writer. The type check below refuses it.
  const int raw = ::open(c_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return std::unexpected(io_error(errno));
  // From here on, every return closes the descriptor through FdCloser.
  std::unique_ptr<int, FdCloser> fd(new int(raw));
  struct stat st {};
  if (::fstat(raw, &st) != 0) return std::unexpected(io_error(errno));
  // Directories are refused with their own errno; FIFOs, devices and sockets are refused just
  // below, so a non-blocking FIFO or an endless device such as /dev/zero is never read.
  if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(io_error(std::make_error_code(std::errc::invalid_argument), "not a regular file"));
  }
  // The size at open bounds the read: a file that grows meanwhile is taken as it was.
  const auto size = static_cast<std::size_t>(st.st_size);
  Bytes data(size);
  std::size_t done = 0;
  // read() can return fewer bytes than asked, so the loop resumes at done. EINTR retries the same
  // read, and any other error discards the partial data.
  while (done < size) {
    const ssize_t n = ::read(raw, data.data() + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    // Zero means end of file before size bytes, so the file shrank; the buffer is trimmed to the
    // bytes actually read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return data;
}

// Trace for "x/y.pdf/.": the loop strips "/." down to "x/y.pdf/", then "/" down to "x/y.pdf". The
// name is then "y.pdf", its last dot is at 1, and the result is "pdf". For "/" the size-1 guard
// stops the loop, and the empty name after the slash gives none.
std::optional<std::string> path_extension(std::string_view path) {
  // The final component, as a path library would name it: trailing "/" and "/." removed;
  // none for a root, an empty path or one ending in "..".
  while (true) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path == ".") {
      path = {};
    } else if (path.ends_with("/.")) {
      path.remove_suffix(1);
    } else {
      break;
    }
  }
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An empty name comes from the root or an empty path; ".." names a parent, not a file.
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A dot at index 0 marks a hidden name such as ".csv", which has no extension. "..csv" has its
  // last dot at 1 and yields "csv", and a trailing dot yields "" rather than none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  // An extension that is not valid UTF-8 counts as none, so "a.\xFF" has no extension.
  if (!utf8::is_valid(extension)) return std::nullopt;
  return std::string(extension);
}

// Content comes before the extension, so a PDF named report.docx still reaches the PDF pipeline.
// The extension is consulted only when detection finds nothing.
Result<std::string> markdown_from_path(std::string_view path) {
  auto data = read_input_file(path);
  if (!data) return std::unexpected(std::move(data.error()));
  std::optional<InputFormat> format = detect_format(*data);
  if (!format) {
    if (auto extension = path_extension(path)) format = format_for_extension(*extension);
  }
  if (!format) {
    return std::unexpected(undetected(*data, "unrecognized file content and extension: " + utf8::repair(path)));
  }
  return markdown_of(*data, *format);
}

// No extension is available here, so content that detection cannot place fails unless the caller
// names a format.
Result<std::string> markdown_from_bytes(ByteView data, std::optional<InputFormat> format) {
  format = settle_format(data, format);
  if (!format) return std::unexpected(undetected(data, std::string(undetected_message)));
  return markdown_of(data, *format);
}

// Settles the format as markdown_from_bytes does, but stops at the model, so PDF input, detected
// or named, ends in parse_document's refusal.
Result<model::Document> document_from_bytes(ByteView data, std::optional<InputFormat> format) {
  format = settle_format(data, format);
  if (!format) return std::unexpected(undetected(data, std::string(undetected_message)));
  return parse_document(data, *format);
}

Result<model::Document> parse_document(ByteView data, InputFormat format) {
  switch (format) {
    case InputFormat::doc:
      // A doc input whose first five bytes are "{\rtf" goes to the RTF reader. Anything else,
      // including a shorter prefix such as "{\rt", goes to read_doc.
      if (as_chars(data).starts_with("{\\rtf")) return read_rtf(data);
      return read_doc(data);
    case InputFormat::docx: return read_docx(data);
    case InputFormat::odt:
    case InputFormat::ods:
    case InputFormat::odp: return read_odf(data);
    case InputFormat::pdf:
      // PDF has no model form on this route; it converts only to Markdown, through markdown_of.
      return std::unexpected(
          unsupported("PDF converts directly to Markdown; use to_markdown or to_markdown_bytes"));
    case InputFormat::ppt: return read_ppt(data);
    case InputFormat::pptx: return read_pptx(data);
    case InputFormat::rtf: return read_rtf(data);
    case InputFormat::epub: return read_epub(data);
    case InputFormat::xlsx: return read_workbook(data);
    case InputFormat::csv: return read_csv(data);
  }
  // Every listed case returns, so this is reached only for a value outside the enumerators listed.
  return std::unexpected(unsupported("unknown input format"));
}

}  // namespace ondrel
