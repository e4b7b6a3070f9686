#pragma once
// What every conversion step of one DOCX package part receives. The shared state belongs to
// one conversion; the body and the note parts differ only in part name and relationships.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "formats/docx/numbering.h"
#include "formats/docx/styles.h"
#include "model/document.h"
#include "package/archive.h"
#include "package/relationships.h"
#include "shared/assets.h"

namespace ondrel::formats::docx {

// Containers (table cells, text boxes) nested deeper than this are dropped with a warning, so
// hostile nesting never recurses further.
inline constexpr unsigned max_container_depth = 32;

struct LevelCounter {
  bool started = false;
  bool restart = false;
  std::uint64_t counter = 0;
};
using ListCounters = std::array<LevelCounter, numbering_levels>;

struct ConversionState {
  package::Archive& archive;
  const DocxStyles& styles;
  const NumberingDefinitions& numbering;
  std::unordered_map<std::uint64_t, ListCounters> list_counters;
  AssetStore assets;
  // Table slots created in the whole document (spans, skipped grid columns), charged against
  // max_expansion so that many tables cannot together exceed what one may.
  std::uint64_t table_expansion = 0;
};

struct DocxContext {
  std::string part_name;
  const package::Relationships* relationships = nullptr;
  ConversionState* state = nullptr;
  unsigned depth = 0;  // containers entered so far
};

// The namespaces whose mc:Choice branches the reader can walk.
std::span<const std::string_view> understood_namespaces();

// One piece of paragraph content: inlines, or blocks that split the paragraph.
using ContentSegment = std::variant<std::vector<model::Inline>, std::vector<model::Block>>;

class InlineCollector {
 public:
  InlineCollector(const DocxContext& context, model::Style base_style) : context_(context), base_style_(base_style) {}

  const DocxContext& context() const { return context_; }
  const model::Style& base_style() const { return base_style_; }

  void push_inline(model::Inline inline_);
  void push_blocks(std::vector<model::Block> blocks);
  void begin_field();
  void separate_field();
  void end_field();
  void append_instruction(std::string_view text);
  void emit_field_result(std::string_view instruction, std::vector<model::Inline> result);
  std::vector<ContentSegment> finish_inlines();

 private:
  struct FieldFrame {
    std::string instruction;
    std::vector<model::Inline> result;
    bool separated = false;
  };
  std::vector<ContentSegment> segments_;
  std::vector<model::Inline> current_;
  std::vector<FieldFrame> fields_;
  const DocxContext& context_;
  model::Style base_style_;
};

struct SplitContent {
  std::vector<model::Inline> inlines;
  std::vector<model::Block> blocks;
};
SplitContent split_segments(std::vector<ContentSegment> segments);
std::vector<model::Block> segments_to_blocks(std::vector<ContentSegment> segments);

// The block walk over a container (body, note, cell, text box).
Result<std::vector<model::Block>> convert_body(const package::XmlElement& container, const DocxContext& context);
Result<void> convert_run_content(const package::XmlElement& element, InlineCollector& collector);
Result<void> convert_drawing(const package::XmlElement& drawing, InlineCollector& collector);
Result<std::vector<model::Block>> convert_table(const package::XmlElement& table, const DocxContext& context);

bool is_element(const package::XmlElement& element, std::string_view ns, std::string_view name);

}  // namespace ondrel::formats::docx
