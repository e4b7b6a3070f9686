#include "platform/wps_office.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>

#include "platform/desktop_session.h"

namespace quillary::platform {
namespace {

namespace fs = std::filesystem;

// A process name is at most 15 bytes; a longer read is someone else's file.
constexpr std::size_t kCommMaxBytes = 64;

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string readComm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, kCommMaxBytes> buf{};
  in.read(buf.data(), buf.size());
  return std::string(buf.data(), static_cast<std::size_t>(in.gcount()));
}

bool isWpsName(std::string name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(name.begin());
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  static constexpr std::array<std::string_view, 5> kNames = {"wps", "wpp", "et", "wpspdf", "wpsoffice"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

}  // namespace

runtime::Result<bool> WpsRunning(const fs::path& proc_root) {
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) return runtime::fail("list processes: " + ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return runtime::fail("list processes: " + ec.message());
    std::string pid = it->path().filename().string();
    // Processes come and go while we look: a missing comm file is just a process that left.
    if (allDigits(pid) && isWpsName(readComm(it->path() / "comm"))) return true;
  }
  // A listing cut short may have missed a WPS process.
  if (ec) return runtime::fail("list processes: " + ec.message());
  return false;
}

runtime::Result<void> StartWps() {
  auto program = findProgram("wps");
  if (!program) {
    return runtime::fail(runtime::Error::coded(std::string(kWpsNotAvailable), "platform: no wps program on PATH"));
  }
  // WPS is a desktop program: without a session it would fail after we reported it started.
  if (!hasDesktopSession()) return runtime::fail("platform: no desktop session to start wps");
  return startProgram({program->string()});
}

}  // namespace quillary::platform
