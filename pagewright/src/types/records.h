#pragma once
// Plain value records that carry one PDF page's content from the content-stream
// interpreter through layout analysis, table detection and Markdown generation.
//
// Coordinates are page user space after the content's transformation matrix:
// PDF units (1/72 inch), y growing upward, no crop-box offset. Pages count from 1.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace pagewright {

// What a text item stands for. Only `Link` carries data (its target).
struct ItemKindText {
  bool operator==(const ItemKindText&) const = default;
};
struct ItemKindImage {
  bool operator==(const ItemKindImage&) const = default;
};
struct ItemKindLink {
  std::string url;
  bool operator==(const ItemKindLink&) const = default;
};
struct ItemKindFormField {
  bool operator==(const ItemKindFormField&) const = default;
};

// Variant order is part of the record: Text, Image, Link, FormField.
class ItemKind {
 public:
  ItemKind() = default;
  static ItemKind text() { return ItemKind(ItemKindText{}); }
  static ItemKind image() { return ItemKind(ItemKindImage{}); }
  static ItemKind link(std::string url) { return ItemKind(ItemKindLink{std::move(url)}); }
  static ItemKind form_field() { return ItemKind(ItemKindFormField{}); }

  bool is_text() const { return std::holds_alternative<ItemKindText>(value_); }
  bool is_image() const { return std::holds_alternative<ItemKindImage>(value_); }
  bool is_link() const { return std::holds_alternative<ItemKindLink>(value_); }
  bool is_form_field() const { return std::holds_alternative<ItemKindFormField>(value_); }
  // The link target; empty for every other kind.
  const std::string& link_url() const;

  const std::variant<ItemKindText, ItemKindImage, ItemKindLink, ItemKindFormField>& value() const {
    return value_;
  }
  bool operator==(const ItemKind&) const = default;

 private:
  template <typename T>
  explicit ItemKind(T v) : value_(std::move(v)) {}
  std::variant<ItemKindText, ItemKindImage, ItemKindLink, ItemKindFormField> value_;
};

// One positioned run of text (or an image/link/form-field placeholder).
struct TextItem {
  // MCID of the nearest enclosing marked-content sequence that carries one.
  std::optional<int64_t> mcid;
  // Decoded text; "[Image: Name]" for images, the target for links.
  std::string text;
  // Resource name the font was selected under (the Tf operand); empty for non-text.
  std::string font;
  ItemKind kind;
  // Text: start of the baseline (rise included). Image: minimum corner of its box.
  float x = 0;
  float y = 0;
  // Text: advance projected on the x axis, 0 when unmeasured. Image: box width.
  float width = 0;
  // Text: equal to font_size. Image: box height.
  float height = 0;
  // Effective size in page units; 0 for items that are not shown text.
  float font_size = 0;
  uint32_t page = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  // The font is a monospace face (by its base font name).
  bool monospace = false;
  // The baseline runs up or down the page, across the page's text (a margin stamp, a turned
  // table head); x and width then say little of where the text lies.
  bool rotated = false;
  // Shown by a form XObject painted on the page: text of an included graphic.
  bool in_form = false;

  bool operator==(const TextItem&) const = default;
};

// A drawn rectangle. x, y is the origin corner under the matrix; width and height
// may be negative where the matrix mirrors an axis, so consumers normalise.
struct PdfRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  uint32_t page = 0;
  bool operator==(const PdfRect&) const = default;
};

// A drawn straight segment, end points in drawing order.
struct PdfLine {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  uint32_t page = 0;
  bool operator==(const PdfLine&) const = default;
};

// A stroked straight segment with its drawn width across the segment.
struct StrokeSegment {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  float width = 0;
  uint32_t page = 0;
  bool operator==(const StrokeSegment&) const = default;
};

// A line of runs in reading order, built by the line grouping.
struct TextLine {
  std::vector<TextItem> items;
  float y = 0;
  uint32_t page = 0;
  // The page's word-spacing factor (0.1 for ordinary pages).
  float space_factor = 0.1f;
  // A running head or foot left in the text where it first appears: never a heading.
  bool furniture = false;
  // A line of a note in a side column beside the text: no paragraph of the text runs into it.
  bool side_note = false;
};

// Everything extracted from a document's pages, page after page.
struct ExtractedContent {
  std::vector<TextItem> items;
  std::vector<PdfRect> rects;
  std::vector<PdfLine> lines;
  // Curved and slanted outlines painted (nodes, arrow heads, plotted curves), as boxes.
  std::vector<PdfRect> shapes;
  // Only factors above 0.1 are stored; a missing page counts as 0.1.
  std::map<uint32_t, float> space_factors;
  std::set<uint32_t> gid_encoded_pages;
  // Pages whose content a limit refused: their text is for OCR to read.
  std::set<uint32_t> unread_pages;
  // Pages whose content is damaged (a stream that decodes only in part, or not at all, or
  // that could not be read throughout): what they gave is all anyone can read of them, and a
  // rendering for OCR shows the same damage.
  std::set<uint32_t> damaged_pages;
};

// Effective width used by the layout stages wherever an item's extent matters:
// its width when positive, otherwise characters x font_size x 0.5.
float item_extent_width(const TextItem& item);

}  // namespace pagewright
