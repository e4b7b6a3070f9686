#pragma once
// The three conversion routes behind the Python functions, and the dispatch of a format to
// its reader. The routes keep no state and touch no Python object; the binding runs them with
// the interpreter lock released.

#include <optional>
#include <string>
#include <string_view>

#include "formats/input_format.h"
#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel {

// `path` is the file-system path as bytes; the error text shows it with invalid UTF-8 as U+FFFD.
Result<std::string> markdown_from_path(std::string_view path);
Result<std::string> markdown_from_bytes(ByteView data, std::optional<InputFormat> format);
Result<model::Document> document_from_bytes(ByteView data, std::optional<InputFormat> format);
Result<model::Document> parse_document(ByteView data, InputFormat format);

// The extension of a path's final component ("a.tar.gz" -> "gz", ".csv" -> none, "data." -> "").
std::optional<std::string> path_extension(std::string_view path);

// The whole of a regular file, without blocking on FIFOs or devices: anything that is not a
// regular file is refused with Io.
Result<Bytes> read_input_file(std::string_view path);

}  // namespace ondrel
