#pragma once
// The text of a presentation as the record walks meet it: pending text with its style runs,
// the master text styles, and the groups (one per slide or notes page) closed so far.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/document.h"
#include "model/list_nesting.h"
#include "shared/core/bytes.h"

namespace ondrel::formats::ppt {

inline constexpr std::string_view log_target = "ondrel::formats::ppt";
inline constexpr std::string_view styletext_log_target = "ondrel::formats::ppt::styletext";

// Bullet, bold and italic states as the records give them.
enum class Flag : std::uint8_t { off = 0, on = 1, unset = 2 };

struct ParagraphRun {
  std::uint32_t count = 0;  // UTF-16 code units
  std::uint16_t indent_level = 0;
  Flag bullet = Flag::unset;
};

struct CharacterRun {
  std::uint32_t count = 0;
  Flag bold = Flag::unset;
  Flag italic = Flag::unset;
};

struct LevelStyle {
  Flag bullet = Flag::unset;
  Flag bold = Flag::unset;
  Flag italic = Flag::unset;
};

using MasterTextStyles = std::map<std::uint8_t, std::vector<LevelStyle>>;

struct PendingText {
  std::u32string text;
  std::uint8_t text_type = 1;
  std::optional<std::pair<std::vector<ParagraphRun>, std::vector<CharacterRun>>> runs;
};

enum class GroupKind : std::uint8_t { slide, notes };

struct TextGroup {
  std::vector<model::Block> blocks;
  bool has_slide_id = false;
  std::uint32_t slide_id = 0;
  GroupKind kind = GroupKind::slide;
};

struct SlideTextCollector {
  std::vector<TextGroup> groups;
  std::vector<model::Block> current_blocks;
  std::vector<model::ListParagraph> pending_list;
  std::vector<std::pair<std::uint32_t, MasterTextStyles>> masters;
  std::size_t current_master = 0;
  std::optional<PendingText> pending;
  std::uint64_t text_counter = 0;
  std::uint64_t record_count = 0;
  GroupKind kind = GroupKind::slide;
  bool saw_crypt_session = false;
  bool raw_mode = false;

  // Flushes the pending text and list, then stores the blocks as a group (never an empty one).
  void close_group(bool has_slide_id, std::uint32_t slide_id);
};

// Text atoms and style runs (never fail).
void handle_text_atom(SlideTextCollector& collector, std::uint16_t type, ByteView payload);
void assemble_ppt_paragraphs(SlideTextCollector& collector);
MasterTextStyles read_text_master_styles(ByteView main_master_payload);

struct ParagraphException {
  Flag bullet = Flag::unset;
  std::size_t end = 0;  // position behind the exception
};
// One TextPFException at `position`; none when it does not fit.
std::optional<ParagraphException> text_exception_size(ByteView data, std::size_t position);

}  // namespace ondrel::formats::ppt
