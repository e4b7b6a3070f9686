#pragma once
// The desktop's side of the session bus, for tests that run in a session of their own: a panel
// that shows StatusNotifierItems (the watcher every item registers with) and a notification
// service. It reads an item's properties and its exported menu, clicks menu entries, and
// records and clicks notifications, as a desktop's panel would.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct TrayItem {
  std::string service;  // the bus name that registered it
  std::string path;     // its object path
};

struct TrayMenuEntry {
  int id = 0;
  std::string label;
  bool separator = false;
  bool checkmark = false;  // shown with a check box
  bool checked = false;
  bool visible = true;
  bool enabled = true;
};

struct ShownNotification {
  std::uint32_t id = 0;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
};

class DesktopHost {
 public:
  // Connects to the session bus and takes the notification service's name and, with `panel`, the
  // watcher's.
  explicit DesktopHost(bool panel = true);
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // The names asked for are ours.
  bool ready() const;

  // True while `name` has an owner on the bus. Asking starts no service.
  bool nameOnBus(const std::string& name);

  // The panel goes (its watcher's name leaves the bus, the items it knew are forgotten) and comes
  // (the name is taken again); true once that is done.
  bool stopPanel();
  bool startPanel();

  // The first item that registers; none when none came in time.
  std::optional<TrayItem> waitForItem(std::chrono::milliseconds limit);
  // True once the item has left: its owner left the bus, it is no longer exported, or it is no
  // longer active (as it announced, or as it answers). An item whose owner does not answer for it
  // and announced nothing stays.
  bool waitForItemGone(const TrayItem& item, std::chrono::milliseconds limit);
  // A text property of the item ("Title", "Status", "IconName", ...); none when it cannot be read.
  std::optional<std::string> textProperty(const TrayItem& item, const std::string& name);

  // The entries of the item's menu, in order.
  std::vector<TrayMenuEntry> menu(const TrayItem& item);
  // The item's menu once it has entries; empty when it had none in time. An item may register a
  // moment before its menu is exported, which then announces itself with LayoutUpdated: like a
  // panel, this reads the menu again on each signal.
  std::vector<TrayMenuEntry> waitForMenu(const TrayItem& item, std::chrono::milliseconds limit);
  // The first entry labelled `label` once `accept` holds for it.
  std::optional<TrayMenuEntry> waitForMenuEntry(const TrayItem& item, const std::string& label,
                                                const std::function<bool(const TrayMenuEntry&)>& accept,
                                                std::chrono::milliseconds limit);
  bool click(const TrayItem& item, int entryId);
  // A click on the icon: "Activate" (the main button) or "SecondaryActivate" (the middle one).
  bool activate(const TrayItem& item, const std::string& method);

  // Once `count` notifications have come, all of them so far.
  std::vector<ShownNotification> waitForNotifications(std::size_t count, std::chrono::milliseconds limit);
  // The user clicks the notification's body (its "default" action).
  void clickNotification(std::uint32_t id);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
