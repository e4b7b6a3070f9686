#pragma once
// Pseudo-code listings ("Algorithm 1 …" boxes, numbered steps "1: i ← 0", blocks "for … do" …
// "end for"): which lines are theirs, and each line as it is written in its code block.

#include <span>
#include <string>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

struct Listings {
  // Line i belongs to a listing.
  std::vector<bool> lines;
  // The line as written inside the listing's fence: its indentation (four spaces a level,
  // from where its statement starts), its step number padded to the listing's widest, then
  // its plain text. Empty for lines outside listings.
  std::vector<std::string> texts;
};

// A listing is a run of lines at line spacing on one page, found from one of three anchors:
// - an "Algorithm N" caption, with the run under it (or, when that holds no pseudo-code, the
//   run over it), when a third of the run's lines, and two at least, read as pseudo-code;
// - three numbered steps in a row ("1:", "2:", "3:"), from the first to the last numbered
//   step, with the heads ("Input:", "Require:") over them and the block ends under them;
// - a block end ("end for") under the head of the block it ends ("for … do"), the head within
//   the run.
Listings find_listings(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size,
                       float paragraph_gap);

}  // namespace pagewright::markdown
