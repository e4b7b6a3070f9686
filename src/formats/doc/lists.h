#pragma once
// The list table and list-format overrides, keyed by the 1-based override index (ilfo).

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "model/list_nesting.h"
#include "shared/core/bytes.h"

namespace ondrel::formats::doc {

struct DocListLevel {
  model::LabelTemplate template_;  // legal flag inside
  std::optional<std::uint32_t> restart_limit;
  std::uint64_t start = 1;
  std::optional<model::ListMarker> marker = model::ListMarker::bullet;  // none: no marker
};

struct DocList {
  std::int32_t list_id = 0;
  std::array<std::optional<std::uint64_t>, 9> start_overrides;
  std::array<DocListLevel, 9> levels;
};

using DocLists = std::map<std::uint32_t, DocList>;

struct LvlRead {
  DocListLevel level;
  std::size_t next = 0;
};
// The LVL at `offset`, reading no further than `end`.
std::optional<LvlRead> read_lvl(ByteView bytes, std::size_t end, std::size_t offset);

// Never fails; damaged tables give fewer lists.
DocLists read_doc_lists(ByteView word_document, ByteView table_stream);

// Stand-in for an ilfo the list table lacks: nine bullet levels.
DocList fallback_doc_list(std::uint32_t ilfo);

}  // namespace ondrel::formats::doc
