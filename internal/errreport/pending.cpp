// Pending events: crash events saved to disk and sent at a later start.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "errreport/redact.h"
#include "errreport/reporter.h"
#include "errreport/signal_crash.h"
#include "runtime/file.h"
#include "runtime/unique_fd.h"

namespace quillary::errreport {
namespace fs = std::filesystem;

namespace {

// A pending file holds one event with a tail of at most 512 KiB; anything far larger is not ours.
constexpr std::uint64_t kMaxPendingBytes = 8ull << 20;

// Reads errno when called, so it must come straight after the failing system call.
runtime::Error sysError(std::string_view what) { return runtime::Error(fmt::format("{}: {}", what, std::strerror(errno))); }

}  // namespace

// Each call writes one new file named after a nanosecond count; the directory is created if needed
// and set to owner-only, and a failure of that permission change is ignored.
runtime::Result<void> SavePending(const fs::path& dir, const Event& event, std::optional<std::int64_t> at_ns) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return runtime::fail(fmt::format("errreport: mkdir pending: {}", ec.message()));
  fs::permissions(dir, fs::perms::owner_all, ec);
  std::string json = EncodeEvent(event);
  // A given at_ns fixes the file name, as tests do; otherwise the wall clock in nanoseconds is
  // used.
  std::int64_t n = at_ns ? *at_ns
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  runtime::UniqueFd file;
  while (true) {
    fs::path path = dir / (std::to_string(n) + ".json");
    // O_EXCL makes the open fail if the name exists, so two saves never share a file; new files
    // are mode 0600.
    file.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.valid()) break;
    if (errno != EEXIST) return runtime::fail(sysError("errreport: create pending file").message());
    // A taken name moves to the next number: 1000.json taken gives 1001.json.
    ++n;
  }
  std::string_view rest = json;
  while (!rest.empty()) {
    ssize_t wrote = ::write(file.get(), rest.data(), rest.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return runtime::fail(sysError("errreport: write pending file"));
    }
    // write may store only part of the text; the loop continues with the rest and retries after
    // EINTR.
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (file.close() != 0) return runtime::fail(sysError("errreport: close pending file"));
  return {};
}

// The value and stack are joined before redaction, so credentials in either are scrubbed; an empty
// stack leaves a trailing newline.
Event panicEvent(std::string_view value, std::string_view stack) {
  Event e;
  e.error_code = "panic";
  e.error_chain = Redact(fmt::format("{}\n{}", value, stack));
  return e;
}

runtime::Result<void> CaptureCrash(const fs::path& dir, const Reporter* reporter, std::string_view value,
                                   std::string_view stack) {
  Event e = panicEvent(value, stack);
  // Without a reporter the real clock stamps the event and no version or tail is added.
  runtime::Clock& clock = reporter ? reporter->now_source() : runtime::real_clock();
  e.client_time = utcSeconds(clock.now());
  if (reporter) {
    e.app_version = reporter->AppVersion;
    e.log_tail = reporter->tailText();
  }
  return SavePending(dir, e);
}

// Runs AdoptSignalReports on dir first, even when nothing can be sent, then returns 0 if Submit is
// unset, the token is empty or the directory cannot be listed.
int Reporter::FlushPending(const runtime::Context& ctx, const fs::path& dir) {
  AdoptSignalReports(dir);
  if (!Submit) return 0;
  std::string tok = token();
  if (tok.empty()) return 0;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Directories named like .json files and names without the suffix are skipped.
    if (it->is_directory(ec) || name.size() < 5 || !name.ends_with(".json")) continue;
    files.push_back(it->path());
  }
  if (ec) return 0;
  // Paths sort as text, so numeric order holds only among names of equal length.
  std::sort(files.begin(), files.end());
  int sent = 0;
  for (const auto& path : files) {
    auto text = runtime::read_file(path, kMaxPendingBytes);
    // A read error or an oversize file is skipped without deletion.
    if (!text) continue;  // left for a later start
    auto event = DecodeEvent(*text);
    // Files that cannot be decoded or have no error_code would never send, so they are deleted.
    if (!event || event->error_code.empty()) {
      fs::remove(path, ec);
      continue;
    }
    // The first failed submission stops the flush, leaving that file and every later one for the
    // next start.
    if (!Submit(ctx, tok, *event)) break;
    // Only files both sent and removed are counted.
    if (fs::remove(path, ec)) ++sent;
  }
  return sent;
}

}  // namespace quillary::errreport
