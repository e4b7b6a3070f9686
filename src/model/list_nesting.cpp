/*
 * Builds nested List blocks from a flat run of list paragraphs, each carrying a level, marker,
 * ordinal and source list id. An explicit stack of frames replaces recursion. Each frame collects
 * the items at its smallest level into an open list. A maximal run of deeper items becomes a child
 * frame, and that child's finished blocks are attached to the last item of the parent's open list.
 * The file also renders item numbers as decimal, bijective alphabetic or roman text, and builds
 * composite labels from level templates, returning none when the result equals the default marker.
 */
#include "model/list_nesting.h"

#include <algorithm>
#include <limits>

namespace ondrel::model {

namespace {

// Serves both as the list id of holder lists and as the guard that stops last_ordinal + 1 from
// wrapping to 0.
constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();

// The list being filled at a frame's top level, with the source id and last ordinal that decide
// whether the next item continues it.
struct OpenList {
  List list;
  std::uint64_t list_id = 0;
  std::uint64_t last_ordinal = 0;
};

// One run being nested: the items [pos, end) whose smallest level is `top`.
struct Frame {
  // Index of the next item this frame handles.
  std::size_t pos;
  std::size_t end;
  unsigned top;
  std::vector<Block> out;
  std::optional<OpenList> open;
};

unsigned clamped(unsigned level) { return std::min(level, max_list_level); }

// A list without items adds no block. The open list is reset either way, so the next top item
// starts fresh.
void close_open_list(Frame& frame) {
  if (frame.open && !frame.open->list.items.empty()) frame.out.push_back(Block::list(std::move(frame.open->list)));
  frame.open.reset();
}

// An item continues the open list only if its list id and marker match. Bullets then always
// continue, while numbered items must have the next ordinal. For example, decimal ordinals 1, 2, 1
// give two lists, but bullets with the same ordinals give one.
void add_top_item(Frame& frame, ListParagraph& item) {
  bool continues = false;
  if (frame.open && frame.open->list_id == item.list_id && frame.open->list.marker == item.marker) {
    continues = item.marker == ListMarker::bullet ||
                (frame.open->last_ordinal != all_ones && frame.open->last_ordinal + 1 == item.ordinal);
  }
  if (!continues) {
    close_open_list(frame);
    OpenList open;
    open.list.marker = item.marker;
    // Bullet lists always start at 1, whatever the ordinal. A numbered list starts at its first
    // item's ordinal.
    open.list.start = item.marker == ListMarker::bullet ? 1 : item.ordinal;
    open.list_id = item.list_id;
    frame.open = std::move(open);
  }
  frame.open->list.items.push_back(ListItem{std::move(item.blocks), std::move(item.marker_label)});
  // The ordinal is recorded whether the list continued or was new, so the next item is checked
  // against it.
  frame.open->last_ordinal = item.ordinal;
}

// A nested run's lists go at the end of the open list's last item; without one, a bullet
// holder list with an empty item receives them.
void attach_nested(Frame& frame, std::vector<Block> nested) {
  if (!frame.open) {
    OpenList holder;
    holder.list.marker = ListMarker::bullet;
    holder.list.start = 1;
    holder.list_id = all_ones;
    holder.last_ordinal = 0;
    frame.open = std::move(holder);
  }
  // This branch is taken only for a fresh holder, which has no items yet: the nested lists go into
  // one empty item.
  if (frame.open->list.items.empty()) frame.open->list.items.push_back(ListItem{});
  auto& target = frame.open->list.items.back().blocks;
  for (auto& block : nested) target.push_back(std::move(block));
}

}  // namespace

// Levels are clamped first, and each child frame's top is strictly greater than its parent's. The
// stack therefore holds at most max_list_level + 1 frames, however deep the input goes.
std::vector<Block> nest_list_items(std::vector<ListParagraph> items) {
  if (items.empty()) return {};
  for (auto& item : items) item.level = clamped(item.level);

  // An explicit stack of runs in place of recursion: each deeper run is a frame whose result
  // is attached to its parent when the run ends.
  std::vector<Frame> stack;
  unsigned top = items.front().level;
  for (const auto& item : items) top = std::min(top, item.level);
  stack.push_back(Frame{0, items.size(), top, {}, std::nullopt});
  while (true) {
    // The reference is taken anew on each pass, because pushing a frame can reallocate the stack.
    Frame& frame = stack.back();
    if (frame.pos == frame.end) {
      close_open_list(frame);
      // Only the root frame returns. Every other finished frame passes its blocks to the frame
      // below it.
      if (stack.size() == 1) return std::move(frame.out);
      std::vector<Block> nested = std::move(frame.out);
      stack.pop_back();
      attach_nested(stack.back(), std::move(nested));
      continue;
    }
    ListParagraph& item = items[frame.pos];
    // Items at the frame's top level go into the open list. Anything deeper starts a nested run.
    if (item.level == frame.top) {
      add_top_item(frame, item);
      ++frame.pos;
      continue;
    }
    std::size_t begin = frame.pos;
    std::size_t end = begin;
    unsigned inner_top = item.level;
    // The run extends while items are deeper than this frame's top. Its own top is the smallest
    // level found: levels 3, 1 under top 0 form one run whose top is 1, and the 3 then nests again
    // inside it.
    while (end < frame.end && items[end].level > frame.top) {
      inner_top = std::min(inner_top, items[end].level);
      ++end;
    }
    // The position is advanced before push_back, because the push may invalidate `frame`.
    frame.pos = end;
    stack.push_back(Frame{begin, end, inner_top, {}, std::nullopt});
  }
}

void append_nested_lists(std::vector<Block>& blocks, std::vector<ListParagraph>& pending) {
  std::vector<ListParagraph> run = std::move(pending);
  // A moved-from vector has unspecified contents. Clearing it guarantees the caller gets an empty
  // run back.
  pending.clear();
  for (auto& block : nest_list_items(std::move(run))) blocks.push_back(std::move(block));
}

// Each step takes the remainder of n - 1 so that the digits run 1..26. For 28, the first step
// gives 'b' and leaves 1, the next gives 'a', and the reversed result is "ab".
std::string alpha_label(std::uint64_t n) {
  if (n == 0) return "0";
  std::string out;
  while (n > 0) {
    out.push_back(static_cast<char>('a' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return {out.rbegin(), out.rend()};
}

std::string roman_label(std::uint64_t n) {
  if (n == 0 || n > 3999) return std::to_string(n);
  static constexpr std::pair<std::uint64_t, const char*> table[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  // Greedy subtraction from the largest value down. 1994 gives m, cm, xc, iv, that is "mcmxciv".
  for (const auto& [value, text] : table) {
    while (n >= value) {
      out += text;
      n -= value;
    }
  }
  return out;
}

namespace {
// Only ASCII a-z are changed, which covers every letter the alpha and roman labels produce.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
}  // namespace

std::string list_marker_label(ListMarker marker, std::uint64_t ordinal) {
  switch (marker) {
    case ListMarker::bullet: return "-";
    case ListMarker::decimal: return std::to_string(ordinal);
    case ListMarker::lower_alpha: return alpha_label(ordinal);
    case ListMarker::upper_alpha: return upper_ascii(alpha_label(ordinal));
    case ListMarker::lower_roman: return roman_label(ordinal);
    case ListMarker::upper_roman: return upper_ascii(roman_label(ordinal));
  }
  return std::to_string(ordinal);
}

std::string marker_text(ListMarker marker, std::uint64_t ordinal) {
  if (marker == ListMarker::bullet) return "-";
  return list_marker_label(marker, ordinal) + ".";
}

std::optional<std::string> build_marker_label(const LabelTemplate& label, ListMarker marker, std::uint64_t ordinal,
                                              std::span<const LabelLevel> levels) {
  // An empty template yields no label, so the item falls back to its default marker.
  if (label.pieces.empty()) return std::nullopt;
  std::string built;
  for (const auto& piece : label.pieces) {
    if (const auto* literal = std::get_if<std::string>(&piece)) {
      built += *literal;
      continue;
    }
    // With no levels known, placeholders add nothing and only the literals remain.
    if (levels.empty()) continue;
    std::size_t index = std::min<std::size_t>(std::get<std::uint8_t>(piece), levels.size() - 1);
    const LabelLevel& level = levels[index];
    // A legal template writes every level in decimal. Otherwise a level without a marker uses
    // decimal as well.
    ListMarker kind = label.legal ? ListMarker::decimal : level.marker.value_or(ListMarker::decimal);
    // A level that has not counted an item shows its start value instead of its counter.
    built += list_marker_label(kind, level.counted ? level.counter : level.start);
  }
  // Template {level 0, "."} with a decimal counter of 3 builds "3.", which equals marker_text, so
  // no label is stored. With ")" it builds "3)", which is kept.
  if (built == marker_text(marker, ordinal)) return std::nullopt;
  return built;
}

}  // namespace ondrel::model
