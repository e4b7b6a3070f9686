#pragma once
// The document model: a tree of owned values (no sharing, no back pointers) that every reader
// builds and the Markdown renderer and the Python binding walk. Field names are the attribute
// names Python sees (but for Cell::text, which Python sees as the paragraph it stands for);
// each enumeration has a to_string giving its Python string.
//
// Tagged unions are std::variant whose alternative order matches the kind enumeration, so
// kind() is the variant's index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ondrel::model {

struct Block;
struct Inline;

// Fully resolved character style of a text inline.
struct Style {
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool code = false;
  bool operator==(const Style&) const = default;
};

struct LinkTarget {
  enum class Kind : std::uint8_t { external, relative, anchor };
  Kind kind = Kind::external;
  std::string value;  // URL, relative reference as written, or anchor id without "#"
  bool operator==(const LinkTarget&) const = default;
};

struct ImageSource {
  enum class Kind : std::uint8_t { external, asset, unavailable };
  struct External {
    std::string url;
    bool operator==(const External&) const = default;
  };
  struct Asset {
    std::uint64_t asset_id = 0;  // index into Document::assets
    bool operator==(const Asset&) const = default;
  };
  struct Unavailable {
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<External, Asset, Unavailable> value{Unavailable{}};

  Kind kind() const { return static_cast<Kind>(value.index()); }
  static ImageSource external(std::string url) { return {External{std::move(url)}}; }
  static ImageSource asset(std::uint64_t id) { return {Asset{id}}; }
  static ImageSource unavailable() { return {Unavailable{}}; }
  bool operator==(const ImageSource&) const = default;
};

enum class InlineKind : std::uint8_t {
  text, link, image, anchor, note_ref, line_break, math, checkbox
};

struct Inline {
  struct Text {
    std::string text;
    Style style;
    bool operator==(const Text&) const = default;
  };
  struct Link {
    std::vector<Inline> content;
    LinkTarget target;
    bool operator==(const Link&) const;
  };
  struct Image {
    std::string alt;  // may be empty, never absent
    ImageSource source;
    bool operator==(const Image&) const = default;
  };
  struct Anchor {
    std::string anchor;
    bool operator==(const Anchor&) const = default;
  };
  struct NoteRef {
    std::string note_id;
    bool operator==(const NoteRef&) const = default;
  };
  struct LineBreak {
    bool operator==(const LineBreak&) const = default;
  };
  struct Math {
    std::string text;  // LaTeX without delimiters
    bool operator==(const Math&) const = default;
  };
  struct Checkbox {
    bool checked = false;
    bool operator==(const Checkbox&) const = default;
  };

  std::variant<Text, Link, Image, Anchor, NoteRef, LineBreak, Math, Checkbox> value;

  InlineKind kind() const { return static_cast<InlineKind>(value.index()); }
  template <class T> const T* get_if() const { return std::get_if<T>(&value); }
  template <class T> T* get_if() { return std::get_if<T>(&value); }

  static Inline text(std::string text, Style style = {});
  static Inline link(std::vector<Inline> content, LinkTarget target);
  static Inline image(std::string alt, ImageSource source);
  static Inline anchor(std::string id);
  static Inline note_ref(std::string note_id);
  static Inline line_break();
  static Inline math(std::string latex);
  static Inline checkbox(bool checked);

  bool operator==(const Inline&) const;
};

// A table cell's content and spans. An empty filler cell that the table builder inserts has
// no blocks and both spans 0.
//
// Most cells of sheets and CSV files are one unstyled text. Such a plain cell keeps only that
// text, never empty, in `text`, with `blocks` empty, and stands for exactly one paragraph
// holding one text inline of the default style: a million cells then cost no paragraph and
// inline wrapping. `text` is empty in every other cell. Code that reads a cell's content
// checks is_plain() first (or asks for wrapped_blocks()); the Python binding and equality see
// the wrapped form.
struct Cell {
  std::vector<Block> blocks;
  std::uint32_t col_span = 1;
  std::uint32_t row_span = 1;
  std::string text{};

  // An empty text is wrapped at once: a plain cell's text is never empty.
  static Cell plain(std::string text);
  bool is_plain() const { return !text.empty(); }
  // The content as blocks: a copy of `blocks`, or a plain cell's paragraph.
  std::vector<Block> wrapped_blocks() const;
  // Turns a plain cell into its wrapped form in place; other cells stay as they are.
  void wrap_text();
  // Compares what the cells mean: a plain cell equals its wrapped form.
  bool operator==(const Cell&) const;
};

struct CellSlot {
  enum class Kind : std::uint8_t { origin, covered };
  struct Covered {
    std::uint64_t origin_row = 0;
    std::uint64_t origin_col = 0;  // slot index within its row
    bool operator==(const Covered&) const = default;
  };
  std::variant<Cell, Covered> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const Cell* cell() const { return std::get_if<Cell>(&value); }
  Cell* cell() { return std::get_if<Cell>(&value); }
  const Covered* covered() const { return std::get_if<Covered>(&value); }
  static CellSlot origin(Cell cell) { return {std::move(cell)}; }
  static CellSlot covered_by(std::uint64_t row, std::uint64_t col) { return {Covered{row, col}}; }
  bool operator==(const CellSlot&) const;
};

enum class TableKind : std::uint8_t { data, layout };

// A canonical grid: every logical position once, spans on the origin slot, covered slots
// pointing back at it. Rows may differ in length.
struct Table {
  std::vector<std::vector<CellSlot>> grid;
  std::uint64_t header_rows = 0;
  TableKind kind = TableKind::data;
  bool operator==(const Table&) const;
};

enum class ListMarker : std::uint8_t {
  bullet, decimal, lower_alpha, upper_alpha, lower_roman, upper_roman
};

struct ListItem {
  std::vector<Block> blocks;
  std::optional<std::string> marker_label;  // only when marker and ordinal cannot reproduce it
  bool operator==(const ListItem&) const;
};

struct List {
  ListMarker marker = ListMarker::bullet;
  std::uint64_t start = 1;
  std::vector<ListItem> items;
  bool operator==(const List&) const;
};

enum class BlockKind : std::uint8_t {
  heading, paragraph, list, table, block_quote, code_block, rule, math
};

struct Block {
  struct Heading {
    std::uint8_t level = 1;  // as the reader found it; the renderer clamps to 1..6
    std::optional<std::string> anchor;
    std::vector<Inline> content;
    bool operator==(const Heading&) const;
  };
  struct Paragraph {
    std::vector<Inline> content;
    bool operator==(const Paragraph&) const;
  };
  struct ListBlock {
    model::List list;
    bool operator==(const ListBlock&) const;
  };
  struct TableBlock {
    model::Table table;
    bool operator==(const TableBlock&) const;
  };
  struct BlockQuote {
    std::vector<Block> blocks;
    bool operator==(const BlockQuote&) const;
  };
  struct CodeBlock {
    std::optional<std::string> lang;
    std::string text;
    bool operator==(const CodeBlock&) const = default;
  };
  struct Rule {
    bool operator==(const Rule&) const = default;
  };
  struct Math {
    std::string text;  // LaTeX of a display formula, without delimiters
    bool operator==(const Math&) const = default;
  };

  std::variant<Heading, Paragraph, ListBlock, TableBlock, BlockQuote, CodeBlock, Rule, Math> value;

  BlockKind kind() const { return static_cast<BlockKind>(value.index()); }
  template <class T> const T* get_if() const { return std::get_if<T>(&value); }
  template <class T> T* get_if() { return std::get_if<T>(&value); }

  static Block heading(std::uint8_t level, std::vector<Inline> content,
                       std::optional<std::string> anchor = std::nullopt);
  static Block paragraph(std::vector<Inline> content);
  static Block list(model::List list);
  static Block table(model::Table table);
  static Block block_quote(std::vector<Block> blocks);
  static Block code_block(std::string text, std::optional<std::string> lang = std::nullopt);
  static Block rule();
  static Block math(std::string latex);

  bool operator==(const Block&) const;
};

enum class NoteKind : std::uint8_t { footnote, endnote };

struct Note {
  std::string id;
  NoteKind kind = NoteKind::footnote;
  std::vector<Block> blocks;
  bool operator==(const Note&) const;
};

struct Asset {
  std::uint64_t id = 0;  // its position in Document::assets
  std::string media_type;
  std::string origin_part;
  std::vector<std::uint8_t> data;
  bool operator==(const Asset&) const = default;
};

struct Document {
  std::vector<Block> blocks;
  std::vector<Note> notes;
  std::vector<Asset> assets;
  bool operator==(const Document&) const;
};

// The strings Python sees for each enumeration.
std::string_view to_string(BlockKind kind);
std::string_view to_string(InlineKind kind);
std::string_view to_string(LinkTarget::Kind kind);
std::string_view to_string(ImageSource::Kind kind);
std::string_view to_string(ListMarker marker);
std::string_view to_string(TableKind kind);
std::string_view to_string(CellSlot::Kind kind);
std::string_view to_string(NoteKind kind);

}  // namespace ondrel::model
