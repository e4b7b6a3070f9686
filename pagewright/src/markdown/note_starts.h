#pragma once
// Where a note set under the text begins: the paragraph above it ends there, however close
// under it the note is set.

#include <span>
#include <string>

#include "types/records.h"

namespace pagewright::markdown {

// Line i opens a note in type smaller than `text_size` (the size of the line read before it):
// its raised mark opens the line ("¹Note that…"), or stands as a line of its own right over the
// note's first line.
bool opens_note(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i, float text_size);

}  // namespace pagewright::markdown
