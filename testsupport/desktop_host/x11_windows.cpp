/*
 * Finds, waits for and closes top-level windows on the X display named by the environment, and
 * sets the root window's resource string. The constructor opens one connection, installs a
 * process-wide handler that ignores every X error, and listens for structure changes on the root
 * so that waitFor can sleep on the connection between scans. Each method does nothing, or returns
 * an empty result, when the display could not be opened.
 */
#include "desktop_host/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace testsupport {
namespace {

// A window may go between listing and reading it; that is no failure of the test.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Prefers the UTF-8 _NET_WM_NAME, read up to 4096 32-bit units, and falls back to WM_NAME through
// XFetchName. The result is empty when neither is set.
std::string titleOf(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* plain = nullptr;
  if (XFetchName(display, window, &plain) && plain) {
    title = plain;
    XFree(plain);
  }
  return title;
}

}  // namespace

X11Windows::X11Windows() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  XSetErrorHandler(ignoreErrors);
  // Children of the root being made, shown, resized or gone wake waitFor.
  XSelectInput(dpy(display_), DefaultRootWindow(dpy(display_)), SubstructureNotifyMask);
}

X11Windows::~X11Windows() {
  if (display_) XCloseDisplay(dpy(display_));
}

// Scans only direct children of the root, skips unmapped and override-redirect windows, and
// requires an exact title match.
std::vector<ShownWindow> X11Windows::shown(const std::string& title) {
  std::vector<ShownWindow> found;
  if (!display_) return found;
  Display* display = dpy(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (attributes.override_redirect) continue;  // menus and tooltips
    std::string name = titleOf(display, children[i]);
    if (name != title) continue;
    found.push_back({children[i], name, attributes.width, attributes.height});
  }
  if (children) XFree(children);
  return found;
}

// Rescans after each wake. Pending events are drained and discarded only to empty the queue, since
// the scan reads the current state itself.
std::vector<ShownWindow> X11Windows::waitFor(const std::string& title,
                                             const std::function<bool(const std::vector<ShownWindow>&)>& accept,
                                             std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto windows = shown(title);
    if (accept(windows) || !display_) return windows;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return windows;
    Display* display = dpy(display_);
    // Sleep on the connection until the server tells of a change, or the time is up.
    if (XPending(display) == 0) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(left.count()));
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }
}

// Asks the window to close with a WM_DELETE_WINDOW client message. Nothing here checks that the
// window takes part in that protocol or that it actually closed.
void X11Windows::close(const ShownWindow& window) {
  if (!display_) return;
  Display* display = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window.id, False, NoEventMask, &event);
  XFlush(display);
}

// Replaces RESOURCE_MANAGER on the root window. XSync waits for the server, so a program started
// after this returns sees the new resources.
void X11Windows::setResources(const std::string& resources) {
  if (!display_) return;
  Display* display = dpy(display_);
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
}

}  // namespace testsupport
