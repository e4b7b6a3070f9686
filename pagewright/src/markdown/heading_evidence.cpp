// The document-wide heading passes. Isolated lines, bold body text, excluded lines and the
// promotion by numbering come with the finer heading passes; until then nothing is marked
// and the per-line decision judges every line by its size, weight and tag alone.
#include "markdown/heading.h"

namespace pagewright::markdown {

HeadingEvidence find_heading_evidence(std::span<const TextLine>, float, float, const TableHints&,
                                      const structure::McidRoles*) {
  return {};
}

std::unordered_map<size_t, int> detect_heading_sequence(std::span<const TextLine>, float, std::span<const float>,
                                                        const LineSet&, const LineSet&) {
  return {};
}

}  // namespace pagewright::markdown
