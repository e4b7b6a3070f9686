#pragma once
// The OpenDocument reader (odt, ods, odp): the entry, the state one conversion shares between
// its block, inline, table and style walks, and those walks.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/odf/styles.h"
#include "model/document.h"
#include "package/archive.h"
#include "package/xml.h"
#include "shared/assets.h"
#include "shared/blockstyle.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::odf {

inline constexpr std::size_t outline_levels = 10;

struct OdfContext {
  OdfStyles& styles;
  package::Archive& archive;
  AssetStore& assets;
  std::vector<model::Note> notes;
  // The next number after the last numbered list of a style at a depth, or of an xml:id.
  std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> numbering_by_style;
  std::map<std::string, std::uint64_t> numbering_by_id;
  std::array<std::uint64_t, outline_levels> outline_counters{};
  std::array<bool, outline_levels> outline_set{};
  // Formula of each embedded object part read so far: a part that many frames show is parsed
  // once, not once per frame.
  std::map<std::string, std::optional<std::string>> object_formulas;
};

OdfContext new_odf_context(OdfStyles& styles, package::Archive& archive, AssetStore& assets);

Result<model::Document> read_odf(ByteView bytes);

// Presentation bodies.
Result<std::vector<model::Block>> convert_presentation_body(const package::XmlElement& presentation,
                                                            OdfContext& context);
Result<void> convert_draw_page(const package::XmlElement& page, OdfContext& context,
                               std::vector<model::Block>& titles, std::vector<model::Block>& body,
                               std::vector<model::Block>& notes);
void title_frame_heading(std::vector<model::Block> blocks, std::vector<model::Block>& titles);
std::vector<const package::XmlElement*> collect_odf_tables(const package::XmlElement& parent);

// Block content.
Result<std::vector<model::Block>> convert_odf_block_children(const package::XmlElement& element,
                                                             OdfContext& context);
Result<void> convert_odf_blocks(const package::XmlElement& element, OdfContext& context,
                                std::vector<model::Block>& blocks, BlockStyleGrouper& grouper);
Result<std::vector<model::Block>> convert_odf_list(const package::XmlElement& list, OdfContext& context,
                                                   std::uint64_t depth, const std::string& inherited_style,
                                                   const std::vector<std::uint64_t>& path);
std::optional<std::string> heading_number_label(const package::XmlElement& heading, std::uint64_t level,
                                                OdfContext& context);
// A start value: decimal with an optional "+", capped at 4294967295.
std::optional<std::uint64_t> parse_start_value(std::string_view text);

// Inline content.
struct ParagraphContent {
  std::vector<model::Inline> inlines;
  std::vector<model::Block> extra_blocks;  // text boxes met inside, placed after the paragraph
};
Result<ParagraphContent> convert_odf_paragraph_inlines(const package::XmlElement& element, OdfContext& context);
Result<OdfTextProps> resolve_paragraph_props(const package::XmlElement& element, OdfContext& context);
Result<void> convert_odf_inlines(const package::XmlElement& element, OdfContext& context, const OdfTextProps& props,
                                 std::vector<model::Inline>& inlines, std::vector<model::Block>& blocks);
Result<void> convert_odf_frame(const package::XmlElement& frame, OdfContext& context,
                               std::vector<model::Inline>& inlines, std::vector<model::Block>& blocks);
Result<std::optional<std::string>> convert_odf_object(const package::XmlElement& object, OdfContext& context);
model::Style resolve_flags(const OdfTextProps& props);

// Tables and spreadsheets.
Result<std::vector<model::Block>> convert_odf_sheets(const package::XmlElement& spreadsheet, OdfContext& context);
Result<std::vector<model::Block>> convert_odf_table(const package::XmlElement& table, OdfContext& context);
std::string format_odf_duration(std::string_view text);

}  // namespace ondrel::formats::odf
