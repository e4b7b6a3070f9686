#include "desktop/indicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "desktop/dialogs.h"
#include "desktop/gui_thread.h"
#include "desktop/icons.h"
#include "desktop/notification.h"
#include "runtime/log.h"

namespace quillary::desktop {
namespace {

using platform::TrayInput;
using platform::TrayMenuItem;
using platform::TrayMessage;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

std::string takeMessage(GError* error, const char* otherwise) {
  std::string why = error ? error->message : otherwise;
  if (error) g_error_free(error);
  return why;
}

// Whether a panel that shows StatusNotifierItems is on the bus now.
runtime::Result<bool> watcherPresent(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) return runtime::fail("session bus: " + takeMessage(error, "no answer"));
  gboolean present = FALSE;
  g_variant_get(reply, "(b)", &present);
  g_variant_unref(reply);
  return present == TRUE;
}

class IndicatorTrayWindow : public platform::TrayWindow, public std::enable_shared_from_this<IndicatorTrayWindow> {
 public:
  explicit IndicatorTrayWindow(std::filesystem::path iconFolder) : iconFolder_(std::move(iconFolder)) {}

  runtime::Result<void> loadIcon() override {
    for (int size : kIconSizes) {
      auto path = iconFile(iconFolder_, size);
      GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
      if (!image) return runtime::fail("图标加载失败: " + path.string());
      g_object_unref(image);
    }
    return {};
  }

  runtime::Result<void> create() override {
    if (!GuiThread::instance().onThread()) return runtime::fail("no graphical desktop on this thread");
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return runtime::fail("session bus: " + takeMessage(error, "no session bus"));
    return {};
  }

  // A panel started after the program (both at log-in) gets the icon when its watcher appears on
  // the bus; the indicator itself registers again with a panel that restarts.
  runtime::Result<void> addIcon(const std::string& tooltip, const std::vector<TrayMenuItem>& menu) override {
    if (!bus_) return runtime::fail("no session bus");
    tooltip_ = tooltip;
    shown_ = menu;
    auto present = watcherPresent(bus_);
    if (!present) return std::unexpected(present.error());
    if (*present) {
      if (auto shown = showIndicator(); !shown) return shown;
    } else {
      runtime::logger().info("面板尚未提供托盘,出现后再显示图标", {runtime::kv("watch", kWatcherName)});
    }
    watch_ = g_bus_watch_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared, nullptr,
        new std::weak_ptr<IndicatorTrayWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<IndicatorTrayWindow>*>(data); });
    return {};
  }

  void runLoop(const std::function<void(const TrayMessage&)>& dispatch) override {
    dispatch_ = dispatch;
    GuiThread::instance().run();
    dispatch_ = nullptr;
  }

  void setMenu(const std::vector<TrayMenuItem>& menu) override {
    onGui([menu](IndicatorTrayWindow& self) { self.showMenu(menu); });
  }

  void deleteIcon() override {
    onGui([](IndicatorTrayWindow& self) { self.dropIndicator(); });
  }

  void destroy() override {
    if (destroyed_.exchange(true)) return;
    // One task: the icon goes before the loop ends.
    auto self = shared_from_this();
    if (!GuiThread::instance().post([self] {
          self->dropIndicator();
          GuiThread::instance().quit();
        })) {
      GuiThread::instance().quit();
    }
  }

  void balloon(const std::string& title, const std::string& text) override {
    std::weak_ptr<IndicatorTrayWindow> weak = shared_from_this();
    (void)notify(title, text, [weak] {
      if (auto self = weak.lock()) self->post({TrayInput::BalloonClick});
    });
  }

  void messageBox(const std::string& title, const std::string& text) override { showInfoBox(title, text); }

  bool post(TrayMessage message) override {
    if (destroyed_) return false;
    auto self = shared_from_this();
    return GuiThread::instance().post([self, message] {
      if (self->dispatch_) self->dispatch_(message);
    });
  }

 private:
  struct Activation {
    std::weak_ptr<IndicatorTrayWindow> window;
    TrayMessage message;
  };

  void onGui(std::function<void(IndicatorTrayWindow&)> fn) {
    auto self = shared_from_this();
    (void)GuiThread::instance().post([self, fn = std::move(fn)] { fn(*self); });
  }

  static bool sameShape(const std::vector<TrayMenuItem>& a, const std::vector<TrayMenuItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].id != b[i].id || a[i].checkable != b[i].checkable) return false;
    }
    return true;
  }

  // GUI thread: the indicator with the tooltip and menu of addIcon, once the panel is there.
  runtime::Result<void> showIndicator() {
    if (indicator_ || removed_) return {};
    indicator_ = app_indicator_new(std::string(kIconName).c_str(), std::string(kIconName).c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return runtime::fail("no indicator");
    app_indicator_set_icon_theme_path(indicator_, iconFolder_.c_str());
    app_indicator_set_title(indicator_, tooltip_.c_str());
    buildMenu(shown_);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    listenForClicks();
    return {};
  }

  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto self = static_cast<std::weak_ptr<IndicatorTrayWindow>*>(data)->lock();
    if (!self || self->indicator_ || self->removed_) return;
    if (auto shown = self->showIndicator(); !shown) {
      runtime::logger().warn("托盘图标登记失败", {runtime::kv("err", shown.error())});
      return;
    }
    runtime::logger().info("面板已出现,托盘图标已登记");
  }

  // Changes only what changed, so an open menu is not torn down under the user. Without an
  // indicator yet, the menu waits for it.
  void showMenu(const std::vector<TrayMenuItem>& menu) {
    if (!indicator_) {
      if (!removed_) shown_ = menu;
      return;
    }
    if (menu_ && sameShape(shown_, menu)) {
      for (std::size_t i = 0; i < menu.size(); ++i) updateItem(items_[i], shown_[i], menu[i]);
    } else {
      buildMenu(menu);
    }
    shown_ = menu;
  }

  void updateItem(GtkWidget* widget, const TrayMenuItem& was, const TrayMenuItem& now) {
    if (now.id == 0) return;
    if (was.text != now.text) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), now.text.c_str());
    if (was.enabled != now.enabled) gtk_widget_set_sensitive(widget, now.enabled);
    if (now.checkable && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != now.checked) {
      // Setting the mark activates the item; that is not the user's choice.
      g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)onActivate, nullptr);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), now.checked);
      g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, (gpointer)onActivate, nullptr);
    }
  }

  void buildMenu(const std::vector<TrayMenuItem>& menu) {
    GtkWidget* gtkMenu = gtk_menu_new();
    items_.clear();
    for (const auto& item : menu) {
      GtkWidget* widget = nullptr;
      if (item.id == 0) {
        widget = gtk_separator_menu_item_new();
      } else if (item.checkable) {
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      } else {
        widget = gtk_menu_item_new_with_label(item.text.c_str());
      }
      if (item.id != 0) connect(widget, {TrayInput::Command, item.id});
      gtk_widget_set_sensitive(widget, item.enabled);
      gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), widget);
      gtk_widget_show(widget);
      items_.push_back(widget);
    }
    // The indicator takes its own reference; the old menu goes with the one it held.
    app_indicator_set_menu(indicator_, GTK_MENU(gtkMenu));
    menu_ = gtkMenu;
  }

  void connect(GtkWidget* widget, TrayMessage message) {
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(onActivate), new Activation{weak_from_this(), message},
        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
  }

  static void onActivate(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    if (auto self = activation->window.lock()) self->post(activation->message);
  }

  // The indicator answers only the middle click, and only with a menu entry that is shown; a
  // click on the icon (Activate, or the middle button) is taken from the bus before it gets
  // there and becomes an IconClick.
  void listenForClicks() {
    filter_ = g_dbus_connection_add_filter(
        bus_, onMessage, new std::weak_ptr<IndicatorTrayWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<IndicatorTrayWindow>*>(data); });
  }

  // Runs on the bus's own thread for every message this process receives.
  static GDBusMessage* onMessage(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    std::string iface = g_dbus_message_get_interface(message) ? g_dbus_message_get_interface(message) : "";
    std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
    if (iface != "org.kde.StatusNotifierItem" ||
        (member != "Activate" && member != "SecondaryActivate" && member != "XAyatanaSecondaryActivate")) {
      return message;
    }
    if (auto self = static_cast<std::weak_ptr<IndicatorTrayWindow>*>(data)->lock()) {
      self->post({TrayInput::IconClick});
    }
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
  }

  // For good: a panel that appears later gets no icon either.
  void dropIndicator() {
    removed_ = true;
    if (watch_) g_bus_unwatch_name(watch_);
    watch_ = 0;
    if (filter_) g_dbus_connection_remove_filter(bus_, filter_);
    filter_ = 0;
    if (indicator_) {
      // Passive first: a panel drops the item at once, before the object leaves the bus.
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
      indicator_ = nullptr;
    }
    menu_ = nullptr;
    items_.clear();
    shown_.clear();
    if (bus_) {
      // Out to the panel now: the process may end right after the loop.
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      bus_ = nullptr;
    }
  }

  std::filesystem::path iconFolder_;
  std::atomic<bool> destroyed_{false};
  // GUI thread only.
  std::function<void(const TrayMessage&)> dispatch_;
  std::string tooltip_;
  bool removed_ = false;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint watch_ = 0;
  guint filter_ = 0;
  GtkWidget* menu_ = nullptr;
  std::vector<GtkWidget*> items_;
  std::vector<TrayMenuItem> shown_;
};

}  // namespace

std::shared_ptr<platform::TrayWindow> newIndicatorTrayWindow(std::filesystem::path iconFolder) {
  return std::make_shared<IndicatorTrayWindow>(std::move(iconFolder));
}

}  // namespace quillary::desktop
