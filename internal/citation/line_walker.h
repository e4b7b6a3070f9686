#pragma once
// Line-aware walk over answer text shared by the citation guard and the anchoring of past
// answers: fenced code passes through, and brackets that follow a letter, digit or underscore
// (a[1], x1[2], f_[3]) are left alone.

#include <functional>
#include <string>
#include <string_view>

namespace quillary::citation {

class LineWalker {
 public:
  // Called at a position that may open a marker ("[", "{", "【", "［"), with the rest of the
  // line as far as it is known. Returns the number of bytes it consumed after appending their
  // replacement to `out`, or 0 to have the character copied.
  using MarkerFn = std::function<size_t(std::string_view rest, std::string& out)>;

  // Rewrites `window`, the next part of the text, appending to `out`. The end of the window is
  // treated as the end of the line for the markers near it, so the caller must hold back text
  // whose rewriting could still change. Fence and line state carry over to the next window.
  void Walk(std::string_view window, const MarkerFn& at_marker, std::string& out);

 private:
  bool in_fence_ = false;
  bool at_line_start_ = true;
  bool verbatim_line_ = false;  // a fence line, or a line inside a fence
  unsigned char prev_ = 0;      // the byte before the walk position in the current line; 0 at its start
};

}  // namespace quillary::citation
