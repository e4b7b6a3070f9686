#pragma once
// Keeps answer citations in the plain "[n]" form while the answer streams: recognised variants
// are rewritten, numbers the turn does not allow are dropped, and an unfinished marker at the end
// of the stream is held back so the client never sees a marker that later changes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "citation/line_walker.h"
#include "rag/sources/source.h"

namespace quillary::citation {

using ValidFn = std::function<bool(int)>;

// The rewriting state of one model step. Used by one task at a time.
class Guard {
 public:
  explicit Guard(ValidFn valid) : valid_(std::move(valid)) {}

  // Appends a streamed piece and returns the rewritten text that has become stable, possibly
  // empty. Work is proportional to the piece plus a short held-back tail.
  std::string Feed(std::string_view chunk);

  // Rewrites the complete text of the step, adding to `normalized` and `stripped`. Independent
  // of what was fed.
  std::string Rewrite(std::string_view text);

  int normalized = 0;  // markers rewritten into the plain form by Rewrite
  int stripped = 0;    // citation numbers removed by Rewrite

 private:
  size_t stableLen() const;

  ValidFn valid_;  // absent: no number is allowed
  std::string pending_;  // fed text not yet rewritten: the held-back tail
  int rewritten_tail_backticks_ = 0;  // backticks ending the text already rewritten, capped at 3
  LineWalker walker_;
};

// Which citation numbers a turn allows; hands out one Guard per model step.
struct GuardFactory {
  ValidFn valid;
  Guard Step() const { return Guard(valid); }
};

// The turn's rule over its numbered sources: n is allowed when a passage source (level other
// than "paper") carries it, and every n is allowed while there is no passage source yet.
bool AllowsCite(const std::vector<rag::sources::Source>& sources, int n);

// A factory whose rule reads the turn's sources afresh at every check (they grow during the
// turn as the paper tools number passages).
GuardFactory TurnGuard(std::function<std::vector<rag::sources::Source>()> sources);

// Turns the "[n]" and "{n}" markers of a past answer into readable anchors (paper title and
// page) so that old numbers are not confused with the numbers of the current turn.
std::string Anchorify(std::string_view text, const std::vector<rag::sources::Source>& sources);

}  // namespace quillary::citation
