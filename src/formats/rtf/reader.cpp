// The RTF reader's entry: the document tables first, then the body, then whatever the body
// left open.

#include "formats/backends.h"
#include "formats/rtf/rtf.h"
#include "formats/rtf/parser.h"

namespace ondrel::formats::rtf {

// Rejects input shorter than 5 bytes or not starting with "{\rtf". The document tables are read in
// a separate pass first; parser.tables points at the local tables, which must outlive the body
// conversion.
Result<model::Document> read_rtf(ByteView data) {
  const std::string_view input = as_chars(data);
  if (input.size() < 5 || !input.starts_with("{\\rtf"))
    return std::unexpected(ConvertError(Malformed{std::nullopt, "not an RTF file"}));
  const RtfDocumentTables tables = read_document_tables(input);
  RtfParser parser;
  parser.lexer = RtfLexer{input, 0};
  parser.tables = &tables;
  if (auto body = convert_rtf_body(parser); !body) return std::unexpected(body.error());
  // Tables still open when the body ends are closed before the last flush.
  if (auto closed = finish_rtf_tables(parser); !closed) return std::unexpected(closed.error());
  // Adds the last quote or code run and any list items still waiting.
  flush_pending_blocks(parser);
  model::Document document;
  document.blocks = std::move(parser.blocks);
  document.notes = std::move(parser.notes);
  document.assets = parser.assets.take_assets();
  return document;
}

}  // namespace ondrel::formats::rtf

namespace ondrel {

// Forwards to the RTF reader in its own namespace.
Result<model::Document> read_rtf(ByteView bytes) { return formats::rtf::read_rtf(bytes); }

}  // namespace ondrel
