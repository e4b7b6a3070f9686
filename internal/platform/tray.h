#pragma once
// The notification-area icon's hidden window and its message loop. This platform has no
// notification area: no icon is drawn, the loop carries the clicks and menu commands posted to
// it on the thread that runs it, and balloons and message boxes become log lines (and desktop
// notifications when a graphical session and notify-send are there).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace quillary::platform {

// Sizes of the icon's text members, in UTF-16 units with the terminating zero.
inline constexpr std::size_t kTooltipUnits = 128;
inline constexpr std::size_t kBalloonTitleUnits = 64;
inline constexpr std::size_t kBalloonTextUnits = 256;

// `text` as it fits a member of `units` UTF-16 units including the terminating zero: cut at a
// character boundary when too long; empty when it holds a zero character.
std::string fitUnits(const std::string& text, std::size_t units);

struct TrayMenuItem {
  int id = 0;  // 0 for a separator
  std::string text;
  bool checked = false;
  bool operator==(const TrayMenuItem&) const = default;
};

enum class TrayInput { Command, IconClick, BalloonClick, MenuRequest };

struct TrayMessage {
  TrayInput input = TrayInput::Command;
  int command = 0;  // the menu item's id for Command
};

// A desktop notification through notify-send when a graphical session has one; nothing else.
void desktopNotify(const std::string& title, const std::string& text);

class TrayWindow {
 public:
  using Notifier = std::function<void(const std::string& title, const std::string& text)>;
  explicit TrayWindow(Notifier notify = desktopNotify);

  runtime::Result<void> create();
  runtime::Result<void> addIcon(const std::string& tooltip);
  void deleteIcon();
  // Ends the message loop; later posts are refused.
  void destroy();

  void balloon(const std::string& title, const std::string& text);
  // Does not wait for the user here: there is no modal box to close.
  void messageBox(const std::string& title, const std::string& text);
  // Shows the menu at the pointer and gives the chosen id, 0 when nothing was chosen.
  int trackMenu(const std::vector<TrayMenuItem>& items);

  // Queues a message for the loop from any thread; false once the window is destroyed.
  bool post(TrayMessage message);
  // Hands each posted message to `dispatch` on the calling thread until destroy().
  void runLoop(const std::function<void(const TrayMessage&)>& dispatch);

  std::string tooltip() const;
  bool iconShown() const;

 private:
  Notifier notify_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TrayMessage> queue_;
  bool destroyed_ = false;
  bool iconShown_ = false;
  std::string tooltip_;
};

}  // namespace quillary::platform
