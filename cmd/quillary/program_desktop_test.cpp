// The real program on a desktop: a virtual display and a private session bus with a panel and a
// notification service. What a user sees: the icon and its menu, the launcher window, the fatal
// dialog. A stand-in xdg-open records any browser the program would open.

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cmd/quillary/program_fixture.h"
#include "desktop_host/desktop_host.h"
#include "desktop_host/web_processes.h"
#include "desktop_host/x11_windows.h"
#include "loopback/silent_server.h"

namespace {

using namespace quillary::cmd::testing;
using testsupport::ShownWindow;
using testsupport::TrayMenuEntry;

const std::string kLauncherTitle = "Solvantis 青简";

// What the sanitizer writes over memory given back (the first 4 KiB of each block), as the
// system's allocator would reuse it.
constexpr std::string_view kFreeFill = "max_free_fill_size=4096:free_fill_byte=170";

// An answer of a one-pixel image that no cache keeps.
std::string onePixelImage() {
  static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                      0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                      0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  return "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " + std::to_string(sizeof gif) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(std::begin(gif), std::end(gif));
}

auto windows(std::size_t n) {
  return [n](const std::vector<ShownWindow>& shown) { return shown.size() == n; };
}

class ProgramOnTheDesktop : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(host_.ready());
    ASSERT_TRUE(display_.ready());
    for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_[name] = value;
    }
    env_["QUILLARY_CONSOLE"] = "0";
    // The program opens its desktop module, and the toolkit with it, at run time. The leak
    // checker of this compiler misreads the thread-local blocks of libraries opened that way and
    // crashes at exit, so it is off for the program here; the desktop package's own tests, which
    // link the toolkit, keep it. Memory the program frees is overwritten, as scripts/desktop-session
    // has it for the tests themselves: the toolkit is not instrumented, and a freed object it goes
    // on using would otherwise still look whole.
    env_["ASAN_OPTIONS"] = "detect_leaks=0:" + std::string(kFreeFill);
    // A file where the log folder belongs: the log then comes to standard error, where it is read.
    fs::create_directories(state());
    std::ofstream(state() / "logs") << "";
    // A browser the program opens is recorded, never started.
    fs::create_directories(dir_ / "bin");
    std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\necho \"$@\" >> \"" << browsed().string() << "\"\n";
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    env_["PATH"] = (dir_ / "bin").string() + ":/usr/bin:/bin";
  }
  fs::path browsed() const { return dir_ / "browsed.txt"; }
  // What the stand-in browser was given, once it holds `n` lines (or when `limit` has passed): it
  // runs on its own, after the program handed it the page.
  std::string waitForBrowsed(std::size_t n, std::chrono::milliseconds limit) {
    int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, dir_.c_str(), IN_CLOSE_WRITE);
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string text = readFile(browsed());
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{watch, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      char events[4096];
      (void)!::read(watch, events, sizeof events);
      text = readFile(browsed());
    }
    ::close(watch);
    return text;
  }
  void withLauncher(const std::string& more = "") {
    env_["PAPER_LAUNCHER_DIR"] = (dir_ / "launcher").string();
    fs::create_directories(dir_ / "launcher");
    std::ofstream(dir_ / "launcher" / "index.html") << "<!doctype html><meta charset=utf-8><h1>启动页</h1>" << more;
  }
  std::string launcherURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/launcher/"; }

  testsupport::DesktopHost host_;
  testsupport::X11Windows display_;
};

TEST_F(ProgramOnTheDesktop, TheIconShowsItsTitleAndItsQuitEndsTheProgram) {
  // Started at log-in: no launcher and no browser at start, only the icon.
  auto program = start({"-autostart"});
  auto item = host_.waitForItem(60s);
  ASSERT_TRUE(item) << program->log();
  EXPECT_EQ(host_.textProperty(*item, "Title"), "Solvantis 青简 v0.16.6");
  std::vector<std::string> labels;
  for (const auto& e : host_.waitForMenu(*item, 30s)) labels.push_back(e.separator ? "-" : e.label);
  // Updates are off in tests: no update item.
  EXPECT_EQ(labels, (std::vector<std::string>{"打开界面", "-", "开机自启", "-", "清理WPS插件缓存", "退出"}));
  // A program inside a build folder never registers itself at log-in, though autostart is wanted
  // by default: no mark, and no switch that would change nothing.
  auto autostart = host_.waitForMenuEntry(*item, "开机自启", [](const TrayMenuEntry&) { return true; }, 30s);
  ASSERT_TRUE(autostart);
  EXPECT_TRUE(autostart->checkmark);
  EXPECT_FALSE(autostart->checked);
  EXPECT_FALSE(autostart->enabled);
  auto quit = host_.waitForMenuEntry(*item, "退出", [](const TrayMenuEntry&) { return true; }, 30s);
  ASSERT_TRUE(quit);
  ASSERT_TRUE(host_.click(*item, quit->id));
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_TRUE(host_.waitForItemGone(*item, 30s));
  EXPECT_FALSE(fs::exists(browsed())) << readFile(browsed());
}

TEST_F(ProgramOnTheDesktop, TheLauncherIsOneWindowWhateverAsksForIt) {
  withLauncher();
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto shown = display_.waitFor(kLauncherTitle, windows(1), 60s);
  ASSERT_EQ(shown.size(), 1u) << program->log();
  EXPECT_EQ(shown[0].width, 536);
  EXPECT_EQ(shown[0].height, 730);
  // The window and its web engine live in a process of their own, the program's only one.
  EXPECT_EQ(testsupport::processesUnder(program->pid(), "quillary-launcher").size(), 1u);
  EXPECT_EQ(readFile("/proc/" + std::to_string(program->pid()) + "/maps").find("libwebkit2gtk"), std::string::npos);
  // With the accessibility bridge off, neither the program nor the web engine had the session
  // bus start the accessibility bus, not even once the page was up.
  ASSERT_TRUE(program->waitForLog("启动页载入完成")) << program->log();
  EXPECT_FALSE(host_.nameOnBus("org.a11y.Bus"));

  // The launcher route and a second start find it open and bring it up.
  auto c = client();
  auto show = c.Post("/api/launcher/show", "", "application/json");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->status, 200);
  auto second = start();
  EXPECT_EQ(second->wait(), 0) << second->log();
  EXPECT_EQ(display_.shown(kLauncherTitle).size(), 1u);

  // Closed by the user, the program goes on, and the next request opens it again.
  display_.close(shown[0]);
  EXPECT_TRUE(display_.waitFor(kLauncherTitle, windows(0), 60s).empty());
  EXPECT_EQ(c.Get("/api/health")->status, 200);
  EXPECT_EQ(c.Post("/api/launcher/show", "", "application/json")->status, 200);
  EXPECT_EQ(display_.waitFor(kLauncherTitle, windows(1), 60s).size(), 1u);

  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_FALSE(fs::exists(browsed())) << readFile(browsed());
  EXPECT_EQ(program->log().find("WebView2 不可用"), std::string::npos) << program->log();
}

TEST_F(ProgramOnTheDesktop, ALauncherPageWhoseProcessKeepsDyingGoesToTheBrowserAndTheProgramLivesOn) {
  // The page shows an image from a server of the test's own, answered at once until it hangs.
  testsupport::SilentServer image(onePixelImage());
  withLauncher("<img src=\"http://127.0.0.1:" + std::to_string(image.port()) + "/slip.gif\" width=1 height=1>");
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  ASSERT_EQ(display_.waitFor(kLauncherTitle, windows(1), 60s).size(), 1u) << program->log();

  // The page is up and its process dies: three times it is loaded again, the fourth time the
  // window goes and the launcher opens in the browser instead.
  for (int load = 1; load <= 4; ++load) {
    ASSERT_TRUE(program->waitForLogCount("启动页载入完成", load)) << load << program->log();
    ASSERT_TRUE(testsupport::killWebProcessesUnder(program->pid())) << load;
  }
  ASSERT_TRUE(program->waitForLog("WebView2 不可用")) << program->log();
  EXPECT_TRUE(program->waitForLog("关闭窗口 loaded=true reloads=3")) << program->log();
  EXPECT_TRUE(display_.waitFor(kLauncherTitle, windows(0), 60s).empty());
  EXPECT_EQ(waitForBrowsed(1, 60s), launcherURL() + "\n");
  auto c = client();
  auto health = c.Get("/api/health");
  ASSERT_TRUE(health) << program->log();
  EXPECT_EQ(health->status, 200);

  // A later request opens a new window. Its page waits for an image that never comes; its
  // process dies before the page is up: the window goes, the browser opens.
  image.hang();
  EXPECT_EQ(c.Post("/api/launcher/show", "", "application/json")->status, 200);
  ASSERT_EQ(display_.waitFor(kLauncherTitle, windows(1), 60s).size(), 1u) << program->log();
  ASSERT_TRUE(image.waitForHeldRequests(1, 60s)) << program->log();
  ASSERT_TRUE(testsupport::killWebProcessesUnder(program->pid()));
  ASSERT_TRUE(program->waitForLogCount("WebView2 不可用", 2)) << program->log();
  EXPECT_TRUE(program->waitForLog("关闭窗口 loaded=false reloads=0")) << program->log();
  EXPECT_TRUE(display_.waitFor(kLauncherTitle, windows(0), 60s).empty());
  EXPECT_EQ(waitForBrowsed(2, 60s), launcherURL() + "\n" + launcherURL() + "\n");
  health = c.Get("/api/health");
  ASSERT_TRUE(health) << program->log();
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(c.Post("/api/launcher/show", "", "application/json")->status, 200);
  EXPECT_EQ(display_.waitFor(kLauncherTitle, windows(1), 60s).size(), 1u) << program->log();

  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_EQ(program->log().find("reloads=4"), std::string::npos) << program->log();
}

// A page process that dies as it starts, before it told the window's process it is there, is a
// fatal error of the web engine in that process. The program serves on, the launcher opens in the
// browser, and the next request gets a window that works.
TEST_F(ProgramOnTheDesktop, ALauncherPageProcessKilledAsItStartsLeavesTheProgramServing) {
  withLauncher();
  auto program = start();
  auto c = client();
  const auto health = [&] {
    auto answer = c.Get("/api/health");
    return answer ? answer->status : -1;
  };
  // At start-up, then on a request.
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) EXPECT_EQ(c.Post("/api/launcher/show", "", "application/json")->status, 200);
    ASSERT_TRUE(testsupport::killWebProcessAsItAppears(program->pid(), 60s)) << program->log();
    ASSERT_TRUE(program->waitForLogCount("WebView2 不可用", round)) << program->log();
    EXPECT_TRUE(display_.waitFor(kLauncherTitle, windows(0), 60s).empty());
    std::string browsed;
    for (std::size_t i = 0; i < round; ++i) browsed += launcherURL() + "\n";
    EXPECT_EQ(waitForBrowsed(round, 60s), browsed);
    ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
    EXPECT_EQ(health(), 200) << program->log();
    EXPECT_TRUE(testsupport::processesUnder(program->pid(), "quillary-launcher").empty());
  }
  EXPECT_EQ(c.Post("/api/launcher/show", "", "application/json")->status, 200);
  auto shown = display_.waitFor(kLauncherTitle, windows(1), 60s);
  ASSERT_EQ(shown.size(), 1u) << program->log();
  ASSERT_TRUE(program->waitForLog("启动页载入完成")) << program->log();
  display_.close(shown[0]);
  EXPECT_TRUE(display_.waitFor(kLauncherTitle, windows(0), 60s).empty());
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_EQ(waitForBrowsed(2, 0s), launcherURL() + "\n" + launcherURL() + "\n");
}

// The launcher's process and its page processes go with the program, also when it is killed.
TEST_F(ProgramOnTheDesktop, TheLauncherWindowGoesWithAKilledProgram) {
  withLauncher();
  auto program = start();
  ASSERT_EQ(display_.waitFor(kLauncherTitle, windows(1), 60s).size(), 1u) << program->log();
  ASSERT_TRUE(program->waitForLog("启动页载入完成")) << program->log();
  auto below = testsupport::processesUnder(program->pid(), "");
  ASSERT_FALSE(testsupport::processesUnder(program->pid(), "quillary-launcher").empty());
  std::vector<int> watches;
  for (pid_t pid : below) watches.push_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  program->signal(SIGKILL);
  program->wait();
  for (std::size_t i = 0; i < below.size(); ++i) {
    if (watches[i] < 0) continue;  // gone already
    pollfd gone{watches[i], POLLIN, 0};
    EXPECT_EQ(::poll(&gone, 1, 60'000), 1) << "process " << below[i] << " outlived the program";
    ::close(watches[i]);
  }
  EXPECT_TRUE(display_.waitFor(kLauncherTitle, windows(0), 60s).empty());
}

TEST_F(ProgramOnTheDesktop, AQuitWhileAnUpdateCheckWaitsOnItsServerLeavesASecondStartRunning) {
  // Every update manifest lies on a server that takes the request and never answers.
  testsupport::SilentServer manifests;
  const std::string base = "http://127.0.0.1:" + std::to_string(manifests.port());
  env_["PAPER_UPDATE_FORCE"] = "1";
  for (const char* line : {"APP", "RAG", "WEB", "TUNING"}) {
    env_[std::string("PAPER_UPDATE_") + line + "_MANIFEST"] = base + "/" + line + ".json";
  }
  auto first = start({"-autostart"});
  auto item = host_.waitForItem(60s);
  ASSERT_TRUE(item) << first->log();
  auto check = host_.waitForMenuEntry(*item, "检查更新", [](const TrayMenuEntry&) { return true; }, 30s);
  ASSERT_TRUE(check);
  ASSERT_TRUE(host_.click(*item, check->id));
  ASSERT_TRUE(manifests.waitForConnections(1, 60s));
  auto quit = host_.waitForMenuEntry(*item, "退出", [](const TrayMenuEntry&) { return true; }, 30s);
  ASSERT_TRUE(quit);
  ASSERT_TRUE(host_.click(*item, quit->id));
  // The first copy is on its way out; the user starts the program again right then.
  ASSERT_TRUE(first->waitForLog("msg=quitting")) << first->log();
  auto second = start({"-autostart"});
  EXPECT_EQ(first->wait(), 0) << first->log();
  ASSERT_TRUE(second->waitForLog("quillary listening")) << second->log();
  auto c = client();
  EXPECT_EQ(c.Get("/api/health")->status, 200);
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(second->wait(), 0) << second->log();
}

TEST_F(ProgramOnTheDesktop, WithoutASessionBusNoBusIsStartedAndThereIsNoIcon) {
  // A display, but no session bus, neither named nor at its usual place; dbus-launch, which the
  // desktop libraries would run to start one, records being run.
  env_.erase("DBUS_SESSION_BUS_ADDRESS");
  fs::create_directories(dir_ / "run");
  env_["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
  const fs::path launched = dir_ / "launched.txt";
  std::ofstream(dir_ / "bin" / "dbus-launch") << "#!/bin/sh\necho \"$@\" >> \"" << launched.string() << "\"\nexit 1\n";
  fs::permissions(dir_ / "bin" / "dbus-launch", fs::perms::owner_all);
  // The launcher's window process goes without one too.
  withLauncher();
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  ASSERT_TRUE(program->waitForLog("托盘不可用,退化为无图标常驻")) << program->log();
  ASSERT_EQ(display_.waitFor(kLauncherTitle, windows(1), 60s).size(), 1u) << program->log();
  ASSERT_TRUE(program->waitForLog("启动页载入完成")) << program->log();
  EXPECT_EQ(client().Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_FALSE(fs::exists(launched)) << readFile(launched);
  EXPECT_FALSE(host_.waitForItem(0s));
}

TEST_F(ProgramOnTheDesktop, ATakenPortIsAnErrorBoxAndExitOne) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  auto program = start();
  auto boxes = display_.waitFor("Solvantis 启动失败", windows(1), 60s);
  ASSERT_EQ(boxes.size(), 1u) << program->log();
  auto notes = host_.waitForNotifications(1, 30s);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].body.starts_with("本地端口被占用:")) << notes[0].body;
  // The program waits for the user.
  EXPECT_EQ(program->wait(0s), -1);
  display_.close(boxes[0]);
  EXPECT_EQ(program->wait(), 1) << program->log();
  ::close(fd);
  EXPECT_NE(program->log().find("本地端口被占用:"), std::string::npos) << program->log();
}

}  // namespace
