// The desktop module opened on demand: without a display nothing is opened, and a module that
// cannot be opened leaves the program on the headless desktop with one warning.

#include "platform/desktop_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "temp_dir/temp_dir.h"

namespace quillary::platform {
namespace {

// Each test starts with neither display variable set and with a capturing logger in place. The
// destructor puts back the logger and any display variables that were set before.
class DesktopModule : public ::testing::Test {
 protected:
  DesktopModule() : saved_(runtime::logger()) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      // Only variables that were set are saved, so the destructor recreates just those.
      if (const char* value = std::getenv(name)) env_.emplace_back(name, value);
      ::unsetenv(name);
    }
    // Warnings from ModuleDesktop go through runtime::logger(), so they land in log_ and show up
    // in logged().
    runtime::set_logger(runtime::Logger(log_));
  }
  ~DesktopModule() override {
    runtime::set_logger(saved_);
    ::unsetenv("DISPLAY");
    for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::string logged() const {
    std::string all;
    for (const auto& line : log_->lines()) all += line;
    return all;
  }
  // The headless desktop's answers.
  static void expectHeadless(Desktop& desktop) {
    EXPECT_FALSE(desktop.start());
    desktop.runLoop();  // returns at once
    desktop.quitLoop();
    auto created = desktop.trayWindow()->create();
    // ASSERT in a void helper returns only from the helper; the test itself carries on.
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "no graphical desktop");
    EXPECT_FALSE(desktop.launcherSurface()->showWindow("http://127.0.0.1:1/launcher/", {536, 730}));
  }

  testsupport::TempDir dir_;
  std::shared_ptr<runtime::CaptureSink> log_ = std::make_shared<runtime::CaptureSink>();

 private:
  runtime::Logger saved_;
  std::vector<std::pair<std::string, std::string>> env_;
};

DesktopModuleArgs withIcons(const std::filesystem::path& folder) {
  DesktopModuleArgs args;
  args.iconFolder = folder;
  return args;
}

TEST_F(DesktopModule, WithoutADisplayNothingIsOpened) {
  auto desktop = moduleDesktop(dir_.path() / "missing.so", withIcons(dir_.path() / "icons"));
  expectHeadless(*desktop);
  ::testing::internal::CaptureStderr();
  // With no display, opened() never tries the module and the headless desktop answers. The
  // expected output shows it writes the title and the text to stderr, one line each.
  desktop->fatalDialog("Solvantis 启动失败", "配置加载失败:bad");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Solvantis 启动失败\n配置加载失败:bad\n");
  // Nothing is logged, because the module is only tried when a display is present.
  EXPECT_EQ(logged(), "");
}

TEST_F(DesktopModule, AModuleThatCannotBeOpenedLeavesTheHeadlessDesktopAndOneWarning) {
  ::setenv("DISPLAY", ":99", 1);
  std::ofstream(dir_.path() / "garbage.so") << "not a library";
  struct Case {
    std::string module;
    std::string why;
  } cases[] = {
      {(dir_.path() / "missing.so").string(), "No such file"},
      {(dir_.path() / "garbage.so").string(), "garbage.so"},
      // A library, but not this program's module.
      {"/lib/x86_64-linux-gnu/libm.so.6", "no entry point quillary_desktop_module_open"},
  };
  // Per case: missing.so fails in dlopen, garbage.so is refused by the loader, and a real library
  // lacks the entry point.
  for (const auto& c : cases) {
    // A fresh sink per case restarts the warning count at zero.
    log_ = std::make_shared<runtime::CaptureSink>();
    runtime::set_logger(runtime::Logger(log_));
    auto desktop = moduleDesktop(c.module, withIcons(dir_.path() / "icons"));
    expectHeadless(*desktop);
    // The second round must not log again, because tried_ stays set after the first attempt.
    expectHeadless(*desktop);
    ASSERT_EQ(log_->lines().size(), 1u) << c.module << "\n" << logged();
    EXPECT_NE(logged().find("桌面模块不可用,按无图形桌面运行"), std::string::npos) << logged();
    EXPECT_NE(logged().find(c.why), std::string::npos) << logged();
  }
}

}  // namespace
}  // namespace quillary::platform
