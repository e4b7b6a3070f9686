#pragma once
// The one thread that draws: GTK is brought up on the program's main thread and everything that
// touches a window runs there. Other threads (request handlers, the updater, the launcher's loop)
// hand work to it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GMainLoop GMainLoop;

namespace quillary::desktop {

class GuiThread {
 public:
  // GTK is one per process, and so is its thread.
  static GuiThread& instance();

  // Initialises GTK on the calling thread when a display is set; false without one or when GTK
  // cannot open it. Only the first call decides.
  bool start();
  bool started() const;
  bool onThread() const;

  // Queues `fn` for the loop; false when GTK is not up or the loop was asked to end.
  bool post(std::function<void()> fn);
  // Runs `fn` on the GUI thread and waits for it (at once when called there); false when it could
  // not run because GTK is not up or the loop ended first.
  bool call(std::function<void()> fn);

  // Runs the loop on the GUI thread until quit(); at once when quit() came first.
  void run();
  // From any thread. Work posted before it still runs; later posts are refused. Waiters of
  // call() are let go.
  void quit();
  bool quitting() const;

 private:
  GuiThread() = default;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool decided_ = false;
  bool started_ = false;
  bool quitting_ = false;
  std::thread::id thread_;
  GMainLoop* loop_ = nullptr;
};

}  // namespace quillary::desktop
