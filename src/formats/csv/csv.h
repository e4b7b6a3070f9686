#pragma once
// Delimited text (CSV, TSV and the like) to one data table. The encoding (UTF-8, UTF-16 with
// a byte-order mark, else windows-1252) and the delimiter ("," ";" TAB "|") come from the
// content.

#include <string>
#include <string_view>

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::csv {

inline constexpr std::string_view log_target = "ondrel::formats::csv";

// Fails only when padding the short rows to the widest would add more than max_expansion
// cells; the records themselves are bounded by the size of the input.
Result<model::Document> read_csv(ByteView data);

// The Markdown that render_markdown gives for read_csv's document (or read_csv's error),
// written without building the document: a large file costs little more than its text.
Result<std::string> csv_to_markdown(ByteView data);

// The input as UTF-8: UTF-16 after an FF FE or FE FF mark, else UTF-8 (its mark dropped)
// when valid, else windows-1252. Malformed input becomes U+FFFD. The result views the input
// itself when that already is UTF-8 and `decoded` otherwise.
std::string_view csv_text(ByteView data, std::string& decoded);
std::string decode_csv_text(ByteView data);

// The delimiter whose most common field count over the first 20 records is highest.
char sniff_delimiter(std::string_view text);

}  // namespace ondrel::formats::csv
