/*
 * Plays the desktop's part on the session bus: a host thread with its own GLib main context
 * connects, exports a StatusNotifierWatcher object and a notification service from one
 * introspection document, and takes their names. Bus callbacks run on that thread and record
 * registered items, announced statuses and received notifications in the shared State under its
 * mutex, bumping an event counter on each change. The test-facing methods run on the caller's
 * thread, make blocking bus calls, and use waitUntil to re-check a condition whenever that counter
 * moves, until a deadline. The constructor blocks until the names are owned, startup fails, or 30
 * seconds pass, and the destructor stops and joins the thread before freeing the bus.
 */
#include "desktop_host/desktop_host.h"

#include <gio/gio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace testsupport {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// Timeout of every blocking call made through State::call and of the Status read in
// waitForItemGone, so one peer that never answers can hold a single check for up to ten seconds.
constexpr int kCallTimeoutMs = 10000;

// Parsed once in run(), where the order matters: interfaces[0] is exported at
// /StatusNotifierWatcher and interfaces[1] at the notifications path. GDBus checks incoming calls
// and property reads against these declarations before the callbacks see them.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Text of a string or object-path variant, and an empty string for null or any other type, so
// callers cannot tell a missing value from an empty one. The variant is only borrowed and its
// owner still unrefs it.
std::string stringOf(GVariant* value) {
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) return g_variant_get_string(value, nullptr);
  return {};
}

}  // namespace

// Shared by the host thread, whose callbacks get a raw pointer to it, and by caller threads.
// DesktopHost holds it by shared_ptr and its destructor joins the thread before State goes away.
struct DesktopHost::State {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t events = 0;  // anything that may change what a waiter looks at
  bool panel = true;         // the watcher's name is wanted
  bool watcherOwned = false;
  bool notificationsOwned = false;
  guint watcherOwner = 0;  // host thread only
  // Set when the bus cannot be reached or a name is lost. It ends the constructor's wait early and
  // makes ready() false, and nothing clears it.
  bool failed = false;
  // Appended on every registration, duplicates included, and cleared only when the watcher's name
  // is given up, so the front is the earliest registration still kept.
  std::vector<TrayItem> items;
  // The status each item last announced ("NewStatus"), by sender and object path.
  std::map<std::pair<std::string, std::string>, std::string> announced;
  // Only grows: CloseNotification removes nothing, and ids start at 1 and rise by one per Notify.
  std::vector<ShownNotification> notifications;
  std::uint32_t nextNotification = 1;

  // The context and loop are made by the constructor before the thread starts. bus and node are
  // set only by run() on the host thread and freed by the destructor after the join.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::thread thread;

  // events is bumped under mu before notify_all, so a waiter that sampled the counter before this
  // change sees it differ and does not sleep through it.
  void changed() {
    std::lock_guard lock(mu);
    ++events;
    cv.notify_all();
  }

  // Waits until `check` holds; `check` runs without the lock and may call the bus.
  template <typename T>
  std::optional<T> waitUntil(const std::function<std::optional<T>()>& check, std::chrono::milliseconds limit) {
    // The counter is sampled before check runs, so a change that lands while check is busy makes
    // the wait return at once and check run again. For example, an item that registers during a
    // slow menu read is seen on the next pass rather than at the deadline.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mu);
        seen = events;
      }
      if (auto found = check()) return found;
      std::unique_lock lock(mu);
      // The predicate absorbs spurious wakeups, and wait_until returns false only when the
      // deadline passed with no new event. check then gets one last run, whose result may still be
      // empty.
      if (!cv.wait_until(lock, deadline, [&] { return events != seen; })) {
        lock.unlock();
        return check();
      }
    }
  }

  // Blocking call on the shared connection with the fixed timeout and the error discarded. Returns
  // a new reference the caller must unref, or null on any failure, including a reply of the wrong
  // type. A floating args variant is consumed by the call.
  GVariant* call(const std::string& service, const std::string& path, const char* iface, const char* method,
                 GVariant* args, const GVariantType* reply) {
    return g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), iface, method, args, reply,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  }

  // Reads one StatusNotifierItem property through Properties.Get and unwraps the (v) reply. The
  // inner value belongs to the caller, and null means the call failed.
  GVariant* property(const TrayItem& item, const std::string& name) {
    GVariant* reply = call(item.service, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)"));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  // Runs on the host thread for calls to either exported object. The method name alone picks the
  // branch because the two interfaces share no method names, and each branch completes the
  // invocation exactly once.
  static void onMethod(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar* iface,
                       const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::string name = method;
    if (name == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // The string is borrowed from params. For example, service "/org/x/Item" from sender ":1.5"
      // gives {":1.5", "/org/x/Item"}, while "org.example.App" gives {"org.example.App",
      // "/StatusNotifierItem"}.
      g_variant_get(params, "(&s)", &service);
      // An item names either its object path (on the caller's connection) or its bus name.
      TrayItem item = service[0] == '/' ? TrayItem{sender, service} : TrayItem{service, "/StatusNotifierItem"};
      {
        std::lock_guard lock(self->mu);
        // Stored before the signal goes out, and changed() at the end of the branch wakes the
        // waiters.
        self->items.push_back(item);
      }
      // Service and path are joined with nothing between them, e.g. ":1.5/org/x/Item", the same
      // form the RegisteredStatusNotifierItems property lists.
      g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", iface,
                                    "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", (item.service + item.path).c_str()), nullptr);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      self->changed();
    } else if (name == "RegisterStatusNotifierHost") {
      // Accepted and ignored; IsStatusNotifierHostRegistered reports true whatever is registered.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Notify") {
      const gchar *summary = nullptr, *body = nullptr;
      GVariantIter* actions = nullptr;
      // Null targets skip the app name, replaces id, icon, hints and timeout, so a replaces id
      // never updates an earlier entry and each call adds a new notification.
      g_variant_get(params, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions, nullptr,
                    nullptr);
      ShownNotification shown;
      shown.summary = summary;
      shown.body = body;
      const gchar* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
      g_variant_iter_free(actions);
      {
        std::lock_guard lock(self->mu);
        // The first Notify gets id 1, the next 2, and so on, and the same id goes back to the
        // sender.
        shown.id = self->nextNotification++;
        self->notifications.push_back(shown);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
      self->changed();
    } else if (name == "CloseNotification") {
      // Acknowledged only: the notification stays recorded and no NotificationClosed is sent.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
      // Null-terminated, as the ^as format requires.
      const gchar* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test-desktop", "tests", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // Reached only for the watcher's three declared properties. The two fixed ones are answered
  // first, and the remaining one, the item list, is built under mu as a floating variant that
  // GDBus takes over.
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    std::lock_guard lock(self->mu);
    for (const auto& item : self->items) g_variant_builder_add(&list, "s", (item.service + item.path).c_str());
    return g_variant_builder_end(&list);
  }

  // Subscribed to every signal, so it runs for each one the connection receives. Only a
  // well-formed NewStatus from a StatusNotifierItem is recorded, keyed by sender and object path,
  // while any signal at all bumps the event counter.
  static void onSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                       const gchar* signal, GVariant* params, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (sender && iface && std::string(iface) == "org.kde.StatusNotifierItem" && std::string(signal) == "NewStatus" &&
        g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
      const gchar* status = nullptr;
      g_variant_get(params, "(&s)", &status);
      std::lock_guard lock(self->mu);
      // Keyed by the sender's unique name. waitForItemGone looks this up by item.service, which
      // equals the sender when the item registered by object path.
      self->announced[{sender, path}] = status;
    }
    self->changed();
  }

  // Shared by both names: the watcher's name sets watcherOwned, and any other name sets
  // notificationsOwned.
  static void onNameAcquired(GDBusConnection*, const gchar* name, gpointer data) {
    auto* self = static_cast<State*>(data);
    {
      std::lock_guard lock(self->mu);
      (std::string(name) == kWatcherName ? self->watcherOwned : self->notificationsOwned) = true;
    }
    self->changed();
  }

  // Host thread.
  void ownWatcher() {
    // With DO_NOT_QUEUE, a name already held by someone else is not waited for: onNameLost fires
    // and marks the host failed. The handle is kept so unownWatcher can release it.
    watcherOwner = g_bus_own_name_on_connection(bus, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                onNameAcquired, onNameLost, this, nullptr);
  }
  void unownWatcher() {
    // Giving up the name also forgets every registered item, as a restarting panel would, so items
    // must register again after startPanel.
    if (watcherOwner) g_bus_unown_name(watcherOwner);
    watcherOwner = 0;
    {
      std::lock_guard lock(mu);
      watcherOwned = false;
      items.clear();
    }
    changed();
  }

  // Runs `fn` on the host thread.
  void onHostThread(void (State::*fn)()) {
    // g_main_context_invoke_full queues fn for the loop, which owns the context, and the destroy
    // notify deletes the heap Call after it runs. This returns without waiting, so stopPanel and
    // startPanel wait for the effect themselves.
    struct Call {
      State* self;
      void (State::*fn)();
    };
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* call = static_cast<Call*>(data);
          (call->self->*call->fn)();
          return G_SOURCE_REMOVE;
        },
        new Call{this, fn}, [](gpointer data) { delete static_cast<Call*>(data); });
  }

  bool watcherOnBus() { return nameOnBus(kWatcherName); }

  // Asks the bus daemon through NameHasOwner, which starts no service. A failed call counts as
  // absent.
  bool nameOnBus(const char* name) {
    GVariant* owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
    gboolean present = FALSE;
    if (owned) {
      g_variant_get(owned, "(b)", &present);
      g_variant_unref(owned);
    }
    return present;
  }

  // Also called when a name could not be taken at all. It sets failed for either name and leaves
  // watcherOwned as it was.
  static void onNameLost(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<State*>(data);
    {
      std::lock_guard lock(self->mu);
      self->failed = true;
    }
    self->changed();
  }

  // Whole life of the host thread: connect, export, subscribe, claim names, then run the loop
  // until the destructor quits it. The context is pushed first so that GDBus delivers every
  // callback on this thread.
  void run() {
    g_main_context_push_thread_default(context);
    // A private connection to the address in DBUS_SESSION_BUS_ADDRESS, not the shared session
    // singleton, so closing it in the destructor touches only this host's connection. Without the
    // variable the host reports failure.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address) {
      bus = g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
    }
    // On failure the loop never runs. failed ends the constructor's wait, and the destructor's
    // quit and join still work on the unrun loop.
    if (!bus) {
      {
        std::lock_guard lock(mu);
        failed = true;
      }
      changed();
      g_main_context_pop_thread_default(context);
      return;
    }
    // Static because GDBus keeps a pointer to the vtable while the objects stay registered. The
    // set-property slot is null since every declared property is read-only.
    static const GDBusInterfaceVTable vtable{onMethod, onGetProperty, nullptr, {}};
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_connection_register_object(bus, kNotificationsPath, node->interfaces[1], &vtable, this, nullptr, nullptr);
    // Every signal (items changing, names leaving the bus) wakes the waiters.
    g_dbus_connection_signal_subscribe(bus, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       onSignal, this, nullptr);
    // The notification service's name is taken in both modes, the watcher's only with panel.
    g_bus_own_name_on_connection(bus, kNotificationsName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, onNameAcquired,
                                 onNameLost, this, nullptr);
    if (panel) ownWatcher();
    // Blocks until the destructor quits the loop.
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  }
};

// panel is written before the thread starts, so run() reads it without the lock. After 30 seconds
// the constructor returns anyway, and ready() tells whether startup succeeded.
DesktopHost::DesktopHost(bool panel) : state_(std::make_shared<State>()) {
  state_->panel = panel;
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
  std::unique_lock lock(state_->mu);
  state_->cv.wait_for(lock, std::chrono::seconds(30), [&] {
    return (state_->notificationsOwned && (state_->watcherOwned || !panel)) || state_->failed;
  });
}

// Quit and wakeup stop the loop even while it sleeps. Only after the join is nothing on the host
// thread using the bus or State, so the close and unrefs come last.
DesktopHost::~DesktopHost() {
  g_main_loop_quit(state_->loop);
  g_main_context_wakeup(state_->context);
  state_->thread.join();
  if (state_->bus) {
    g_dbus_connection_close_sync(state_->bus, nullptr, nullptr);
    g_object_unref(state_->bus);
  }
  if (state_->node) g_dbus_node_info_unref(state_->node);
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

// The constructor's wait condition without its failure exit. For example, panel=false with only
// the notification name owned is ready.
bool DesktopHost::ready() const {
  std::lock_guard lock(state_->mu);
  return state_->notificationsOwned && (state_->watcherOwned || !state_->panel) && !state_->failed;
}

bool DesktopHost::nameOnBus(const std::string& name) { return state_->nameOnBus(name.c_str()); }

// Done once the bus daemon reports the watcher's name gone. The NameOwnerChanged broadcast caused
// by the release wakes the wait, and the result is false if the name is still owned after 30
// seconds.
bool DesktopHost::stopPanel() {
  state_->onHostThread(&State::unownWatcher);
  return state_
      ->waitUntil<bool>(
          [this]() -> std::optional<bool> {
            if (state_->watcherOnBus()) return std::nullopt;
            return true;
          },
          std::chrono::seconds(30))
      .has_value();
}

// Waits on the flag set by onNameAcquired rather than asking the bus. If the name cannot be taken,
// onNameLost sets failed instead, so this returns false after 30 seconds.
bool DesktopHost::startPanel() {
  state_->onHostThread(&State::ownWatcher);
  return state_
      ->waitUntil<bool>(
          [this]() -> std::optional<bool> {
            std::lock_guard lock(state_->mu);
            if (!state_->watcherOwned) return std::nullopt;
            return true;
          },
          std::chrono::seconds(30))
      .has_value();
}

// Returns the earliest kept registration, so an item registered before the call makes this return
// at once with that item.
std::optional<TrayItem> DesktopHost::waitForItem(std::chrono::milliseconds limit) {
  return state_->waitUntil<TrayItem>(
      [this]() -> std::optional<TrayItem> {
        std::lock_guard lock(state_->mu);
        if (state_->items.empty()) return std::nullopt;
        return state_->items.front();
      },
      limit);
}

// On each pass the item counts as gone when its service has no owner, when a NewStatus it sent
// said neither Active nor NeedsAttention, when the Status read fails for any reason but a timeout,
// or when the read returns another status. Only a timed-out read or a still-active status keeps
// waiting.
bool DesktopHost::waitForItemGone(const TrayItem& item, std::chrono::milliseconds limit) {
  return state_
      ->waitUntil<bool>(
          [&]() -> std::optional<bool> {
            GVariant* owned =
                state_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             g_variant_new("(s)", item.service.c_str()), G_VARIANT_TYPE("(b)"));
            gboolean present = FALSE;
            if (owned) {
              g_variant_get(owned, "(b)", &present);
              g_variant_unref(owned);
            }
            // For example, the owning process exited and its unique name left the bus.
            if (!present) return true;
            {
              // A panel hides an item that announces it is no longer active, answering or not.
              std::lock_guard lock(state_->mu);
              auto said = state_->announced.find({item.service, item.path});
              if (said != state_->announced.end() && said->second != "Active" && said->second != "NeedsAttention") {
                return true;
              }
            }
            // An item whose program no longer answers for it is still shown, as a panel shows it.
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                state_->bus, item.service.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Status"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
            if (!reply) {
              // A timeout counts as alive but stuck. Any other error, such as the object no longer
              // being exported, counts as gone.
              bool unanswered = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
              g_error_free(error);
              if (unanswered) return std::nullopt;
              return true;
            }
            GVariant* status = nullptr;
            g_variant_get(reply, "(v)", &status);
            g_variant_unref(reply);
            // A Status of another type reads as empty text, which also counts as gone.
            std::string text = stringOf(status);
            g_variant_unref(status);
            if (text != "Active" && text != "NeedsAttention") return true;
            return std::nullopt;
          },
          limit)
      .has_value();
}

// None only when the read fails; a property that is not a string or object path comes back as an
// empty string.
std::optional<std::string> DesktopHost::textProperty(const TrayItem& item, const std::string& name) {
  GVariant* value = state_->property(item, name);
  if (!value) return std::nullopt;
  std::string text = stringOf(value);
  g_variant_unref(value);
  return text;
}

// Follows the item's Menu property to its dbusmenu object and asks GetLayout for parent 0, all
// depths (-1) and all properties (an empty name list). Only the root's direct children become
// entries.
std::vector<TrayMenuEntry> DesktopHost::menu(const TrayItem& item) {
  std::vector<TrayMenuEntry> entries;
  auto path = textProperty(item, "Menu");
  // A missing or empty Menu path gives an empty list, which waitForMenu treats as not ready yet.
  if (!path || path->empty()) return entries;
  const gchar* none[] = {nullptr};
  GVariant* reply = state_->call(item.service, *path, "com.canonical.dbusmenu", "GetLayout",
                                 g_variant_new("(ii^as)", 0, -1, none), G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (!reply) return entries;
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  // Each child is a variant wrapping (ia{sv}av). Keys missing from its dictionary keep
  // TrayMenuEntry's defaults, so an entry without "visible" stays visible.
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    TrayMenuEntry entry;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &entry.id, &props, nullptr);
    GVariantDict dict;
    g_variant_dict_init(&dict, props);
    const gchar* text = nullptr;
    if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
    if (g_variant_dict_lookup(&dict, "type", "&s", &text)) entry.separator = std::string(text) == "separator";
    if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &text)) entry.checkmark = std::string(text) == "checkmark";
    gint32 state = 0;
    // Only 1 counts as checked; 0 and any other value leave it false.
    if (g_variant_dict_lookup(&dict, "toggle-state", "i", &state)) entry.checked = state == 1;
    gboolean visible = TRUE;
    if (g_variant_dict_lookup(&dict, "visible", "b", &visible)) entry.visible = visible;
    gboolean enabled = TRUE;
    if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) entry.enabled = enabled;
    g_variant_dict_clear(&dict);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
    entries.push_back(entry);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

// Re-reads the whole menu on every bus event until it has at least one entry, and returns an empty
// vector when the time runs out.
std::vector<TrayMenuEntry> DesktopHost::waitForMenu(const TrayItem& item, std::chrono::milliseconds limit) {
  return state_
      ->waitUntil<std::vector<TrayMenuEntry>>(
          [&]() -> std::optional<std::vector<TrayMenuEntry>> {
            auto entries = menu(item);
            if (entries.empty()) return std::nullopt;
            return entries;
          },
          limit)
      .value_or(std::vector<TrayMenuEntry>{});
}

// The first entry that has the label and also passes accept wins; a later entry with the same
// label is tried only when an earlier one is rejected.
std::optional<TrayMenuEntry> DesktopHost::waitForMenuEntry(const TrayItem& item, const std::string& label,
                                                           const std::function<bool(const TrayMenuEntry&)>& accept,
                                                           std::chrono::milliseconds limit) {
  return state_->waitUntil<TrayMenuEntry>(
      [&]() -> std::optional<TrayMenuEntry> {
        for (const auto& entry : menu(item)) {
          if (entry.label == label && accept(entry)) return entry;
        }
        return std::nullopt;
      },
      limit);
}

// Sends the dbusmenu Event "clicked" with an int 0 payload and time 0 to the object at the Menu
// path. True means only that the call returned.
bool DesktopHost::click(const TrayItem& item, int entryId) {
  auto path = textProperty(item, "Menu");
  if (!path) return false;
  GVariant* reply = state_->call(item.service, *path, "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", entryId, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Calls the given method with coordinates (0, 0). The null reply type lets any reply count as
// success.
bool DesktopHost::activate(const TrayItem& item, const std::string& method) {
  GVariant* reply = state_->call(item.service, item.path, "org.kde.StatusNotifierItem", method.c_str(),
                                 g_variant_new("(ii)", 0, 0), nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Returns a copy of every notification so far, whether or not count was reached, so callers
// compare the size with count.
std::vector<ShownNotification> DesktopHost::waitForNotifications(std::size_t count, std::chrono::milliseconds limit) {
  auto all = [this] {
    std::lock_guard lock(state_->mu);
    return state_->notifications;
  };
  (void)state_->waitUntil<bool>(
      [&]() -> std::optional<bool> {
        if (all().size() >= count) return true;
        return std::nullopt;
      },
      limit);
  return all();
}

// Emits ActionInvoked with the "default" key, then NotificationClosed, both as broadcasts from the
// notifications path. The id is not checked against the recorded list, and the entry stays
// recorded.
void DesktopHost::clickNotification(std::uint32_t id) {
  g_dbus_connection_emit_signal(state_->bus, nullptr, kNotificationsPath, kNotificationsName, "ActionInvoked",
                                g_variant_new("(us)", id, "default"), nullptr);
  g_dbus_connection_emit_signal(state_->bus, nullptr, kNotificationsPath, kNotificationsName, "NotificationClosed",
                                g_variant_new("(uu)", id, 2u), nullptr);
}

}  // namespace testsupport
