#include "desktop/gui_thread.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/desktop_session.h"

namespace quillary::desktop {

namespace {

gboolean runPosted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GuiThread& GuiThread::instance() {
  static GuiThread* gui = new GuiThread();  // never destroyed: posted work may outlive main's return
  return *gui;
}

bool GuiThread::start() {
  std::lock_guard lock(mu_);
  if (decided_) return started_;
  decided_ = true;
  // GTK would try the default display of a session that has none and print its own warnings.
  if (!platform::hasDesktopSession()) return false;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  started_ = true;
  thread_ = std::this_thread::get_id();
  loop_ = g_main_loop_new(nullptr, FALSE);
  return true;
}

bool GuiThread::started() const {
  std::lock_guard lock(mu_);
  return started_;
}

bool GuiThread::onThread() const {
  std::lock_guard lock(mu_);
  return started_ && thread_ == std::this_thread::get_id();
}

bool GuiThread::quitting() const {
  std::lock_guard lock(mu_);
  return quitting_;
}

bool GuiThread::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!started_ || quitting_) return false;
  }
  // An idle source always runs later, also when posted from the GUI thread itself, so a handler
  // never re-enters the code that posted it.
  g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(fn)), deletePosted);
  return true;
}

bool GuiThread::call(std::function<void()> fn) {
  if (onThread()) {
    fn();
    return true;
  }
  auto done = std::make_shared<bool>(false);
  bool queued = post([this, fn = std::move(fn), done] {
    fn();
    std::lock_guard lock(mu_);
    *done = true;
    cv_.notify_all();
  });
  if (!queued) return false;
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return *done || quitting_; });
  return *done;
}

void GuiThread::run() {
  GMainLoop* loop = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!started_ || quitting_ || thread_ != std::this_thread::get_id()) return;
    loop = loop_;
  }
  g_main_loop_run(loop);
}

void GuiThread::quit() {
  GMainLoop* loop = nullptr;
  {
    std::lock_guard lock(mu_);
    if (quitting_) return;
    quitting_ = true;
    cv_.notify_all();
    if (!started_) return;
    loop = loop_;
  }
  // Through the loop itself, so a quit that comes just before run() begins is not lost; and
  // behind the work posted before it (the icon's removal above all), which runs first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop, nullptr);
}

}  // namespace quillary::desktop
