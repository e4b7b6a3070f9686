#pragma once
// The one way the resident program ends: the menu's quit, the quit route and a failed server all
// come here. The icon goes first, so the main thread leaves the icon's loop, then the code is
// handed to whoever waits.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillary::cmd {

class QuitHook {
 public:
  // Filled once the icon exists.
  void setRemoveIcon(std::function<void()> fn);
  // Removes the icon when there is one and ends the wait with `code`; the first code wins.
  void quit(int code);
  int wait();
  // From the first quit on: the program is on its way out.
  bool quitting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> removeIcon_;
  bool quitting_ = false;
  bool quit_ = false;
  int code_ = 0;
};

}  // namespace quillary::cmd
