#pragma once
// The notification-area icon's window as the shell drives it: the icon with its tooltip and menu,
// balloons, message boxes and the loop that carries clicks and menu choices to the icon's thread.

#include <cstddef>
#include <functional>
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
  bool checkable = false;  // shown with a check box, ticked when `checked`
  bool enabled = true;     // false: shown greyed out, cannot be chosen
  bool operator==(const TrayMenuItem&) const = default;
};

enum class TrayInput { Command, IconClick, BalloonClick, MenuRequest };

struct TrayMessage {
  TrayInput input = TrayInput::Command;
  int command = 0;  // the menu item's id for Command
};

class TrayWindow {
 public:
  virtual ~TrayWindow() = default;

  // loadIcon, create, addIcon and runLoop are called on the thread that runs the loop.
  // Fails with "图标加载失败: <path>" when an image of the icon cannot be read.
  virtual runtime::Result<void> loadIcon() = 0;
  virtual runtime::Result<void> create() = 0;
  // Shows the icon with its tooltip and menu.
  virtual runtime::Result<void> addIcon(const std::string& tooltip, const std::vector<TrayMenuItem>& menu) = 0;
  // Hands each posted message to `dispatch` on the calling thread until destroy().
  virtual void runLoop(const std::function<void(const TrayMessage&)>& dispatch) = 0;

  // The rest may be called from any thread.
  // Replaces the icon's menu; a choice comes back as a Command message.
  virtual void setMenu(const std::vector<TrayMenuItem>& menu) = 0;
  virtual void deleteIcon() = 0;
  // Ends the message loop; later posts are refused.
  virtual void destroy() = 0;
  // A click on the balloon comes back as a BalloonClick message.
  virtual void balloon(const std::string& title, const std::string& text) = 0;
  virtual void messageBox(const std::string& title, const std::string& text) = 0;
  // Queues a message for the loop; false once the window is destroyed.
  virtual bool post(TrayMessage message) = 0;
};

}  // namespace quillary::platform
