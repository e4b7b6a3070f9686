#pragma once
// Watches the answer text of a streaming completion and says when it has fallen into a loop:
// the newest p x limit code points are one block of p code points repeated `limit` times.

#include <string_view>
#include <vector>

namespace quillary::provider {

struct RepetitionGuard {
  int min_period = 0;  // shortest repeated block, in code points
  int max_period = 0;  // how many recent code points are looked at
  int limit = 0;       // back-to-back copies that count as a loop

  bool Enabled() const { return limit > 0; }
  // 16 and 512 for values of 0 or less; the window is never smaller than the shortest block.
  RepetitionGuard withDefaults() const;
};

class Detector {
 public:
  // Takes the guard after withDefaults().
  explicit Detector(const RepetitionGuard& guard);

  // Adds a piece of answer text; true when the answer now ends in a loop. Bytes that are not
  // UTF-8 count as one U+FFFD each.
  bool Append(std::string_view text);
  bool repeats() const;

 private:
  int min_period_;
  size_t window_;
  int limit_;
  std::vector<char32_t> buf_;  // the newest code points, at most `window_`
};

}  // namespace quillary::provider
