#include "desktop/webview_launcher.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>

#include "desktop/gui_thread.h"
#include "platform/console.h"
#include "runtime/log.h"

namespace quillary::desktop {
namespace {

using platform::ClientSize;

constexpr int kMaxReloads = 3;

// GUI thread: GTK's whole-number scale of the primary monitor; it sizes windows in logical
// pixels of that many device pixels.
int windowScale() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 1;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return scale > 0 ? scale : 1;
}

class WebViewLauncherSurface : public platform::LauncherSurface,
                               public std::enable_shared_from_this<WebViewLauncherSurface> {
 public:
  bool raiseWindow() override {
    std::lock_guard lock(mu_);
    if (!open_) return false;
    // A window still being made is brought up when it appears; an open one is raised now.
    auto self = shared_from_this();
    (void)GuiThread::instance().post([self] {
      if (self->window_) gtk_window_present(GTK_WINDOW(self->window_));
    });
    return true;
  }

  // GTK follows each monitor's scale by itself.
  bool enterPerMonitorDpi() override { return GuiThread::instance().started(); }
  void restoreDpi() override {}

  double primaryMonitorScale() override {
    auto scale = std::make_shared<double>(1.0);
    (void)GuiThread::instance().call([scale] { *scale = platform::scaleOfDpi(primaryMonitorDpi()); });
    return *scale;
  }

  bool showWindow(const std::string& url, ClientSize client) override {
    {
      std::lock_guard lock(mu_);
      if (abandoned_) return false;
      open_ = true;
      closed_ = false;
      failed_ = false;
    }
    auto made = std::make_shared<bool>(false);
    auto self = shared_from_this();
    (void)GuiThread::instance().call([self, made, url, client] { *made = self->makeWindow(url, client); });
    std::unique_lock lock(mu_);
    if (*made) cv_.wait(lock, [&] { return closed_ || abandoned_; });
    open_ = false;
    return *made && !failed_;
  }

  void closeWindow() override {
    {
      std::lock_guard lock(mu_);
      abandoned_ = true;
      cv_.notify_all();
    }
    auto self = shared_from_this();
    (void)GuiThread::instance().post([self] {
      if (self->window_) gtk_widget_destroy(self->window_);
    });
  }

 private:
  // GUI thread.
  bool makeWindow(const std::string& url, ClientSize client) {
    // GTK sizes in logical pixels and multiplies by the monitor's whole-number scale.
    int scale = windowScale();
    int width = static_cast<int>(std::lround(static_cast<double>(client.width) / scale));
    int height = static_cast<int>(std::lround(static_cast<double>(client.height) / scale));

    GtkWidget* view = webkit_web_view_new();
    if (!view) return false;
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    gtk_widget_set_size_request(view, width, height);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(platform::kLauncherTitle).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), view);

    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessGone), this);
    g_signal_connect(view, "create", G_CALLBACK(onNewWindow), nullptr);

    loaded_ = false;
    reloads_ = 0;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    return true;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WebViewLauncherSurface*>(data);
    self->window_ = nullptr;
    std::lock_guard lock(self->mu_);
    self->closed_ = true;
    // Now, not when the launcher's thread gets to run again: a request in between finds no
    // window to raise and asks for a new one.
    self->open_ = false;
    self->cv_.notify_all();
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<WebViewLauncherSurface*>(data);
    self->loaded_ = true;
    // From here a page process that dies is answered with a reload (within the allowance).
    runtime::logger().info("启动页载入完成", {runtime::kv("reloads", self->reloads_)});
  }

  // A page process that dies leaves a stale picture that answers no click. After the page was up
  // it is loaded again (a few times per window); before that, the web view cannot show the
  // launcher: the window goes and the launcher is opened in the browser instead.
  static void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<WebViewLauncherSurface*>(data);
    if (!self->window_) return;
    if (self->loaded_ && self->reloads_ < kMaxReloads) {
      ++self->reloads_;
      self->loaded_ = false;
      runtime::logger().info("启动页渲染进程退出,重新载入", {runtime::kv("reloads", self->reloads_)});
      // Once WebKit is done with the process that went; a reload from inside this signal is lost.
      g_object_ref(view);
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) {
            webkit_web_view_reload(WEBKIT_WEB_VIEW(data));
            return G_SOURCE_REMOVE;
          },
          view, g_object_unref);
      return;
    }
    runtime::logger().info("启动页渲染进程退出,关闭窗口",
                           {runtime::kv("loaded", self->loaded_), runtime::kv("reloads", self->reloads_)});
    {
      std::lock_guard lock(self->mu_);
      self->failed_ = true;
    }
    // The window goes later too, once WebKit is done: it goes on using the view after this
    // signal's handlers return, and a view destroyed here is freed memory by then (a crash in
    // its run loop). The reference keeps the window's memory until then, so no later window can
    // be taken for it; one the user closed meanwhile is not destroyed twice.
    std::shared_ptr<GtkWidget> window(GTK_WIDGET(g_object_ref(self->window_)), [](GtkWidget* w) { g_object_unref(w); });
    (void)GuiThread::instance().post([self = self->shared_from_this(), window] {
      if (self->window_ == window.get()) gtk_widget_destroy(window.get());
    });
  }

  // Links that ask for a new window open in the browser; the launcher stays one window.
  static GtkWidget* onNewWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string target = uri ? uri : "";
    if (target.starts_with("http://") || target.starts_with("https://")) platform::openBrowser(target);
    return nullptr;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;       // a window is being made or is open
  bool closed_ = false;     // the open window went
  bool failed_ = false;     // it went because its page could not be shown
  bool abandoned_ = false;  // the program is ending
  // GUI thread only.
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
  int reloads_ = 0;
};

}  // namespace

// The real scale lies between GTK's whole numbers (a 144 DPI display is 1.5); the font DPI the
// desktop sets (Xft.dpi) tells it.
unsigned primaryMonitorDpi() {
  int font = 0;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-xft-dpi", &font, nullptr);
  const char* fixed = std::getenv("GDK_SCALE");
  return platform::monitorDpi(font > 0 ? font / 1024.0 : 0, windowScale(), fixed && *fixed);
}

std::shared_ptr<platform::LauncherSurface> newWebViewLauncherSurface() {
  return std::make_shared<WebViewLauncherSurface>();
}

}  // namespace quillary::desktop
