/*
 * Provides the process-wide curl setup, header-list growth, and drive, the loop that runs one easy
 * handle on a multi handle. drive alternates curl_multi_perform, draining curl's done messages,
 * the caller's between check and curl_multi_poll. A Waker, shared with the context's cancel
 * callback, lets a cancel on another thread interrupt the poll at once. The easy handle is added
 * at the start and removed at every exit after that.
 */
#include "curlx/handles.h"

#include <algorithm>
#include <mutex>

namespace quillary::curlx {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Wakes the poll from the thread that cancels; cleared before the multi handle goes, since a
// cancel may still run its callbacks after the registration is dropped.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void wake() {
    std::lock_guard lock(mu);
    if (multi) curl_multi_wakeup(multi);
  }
  void clear() {
    std::lock_guard lock(mu);
    multi = nullptr;
  }
};

}  // namespace

void global_init() {
  static std::once_flag once;
  // call_once keeps a concurrent first use from running curl_global_init twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool append_header(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  // On failure curl returns null and leaves the old list intact and still owned by `list`.
  if (!grown) return false;
  (void)list.release();  // curl_slist_append returned the same list, now longer
  list.reset(grown);
  return true;
}

std::function<Between()> poll_every(std::chrono::milliseconds slice) {
  // Never asks to stop; it only caps each poll at `slice` from the moment it is asked.
  return [slice] { return Between{.stop = false, .wake_at = SteadyClock::now() + slice}; };
}

Outcome drive(const runtime::Context& ctx, CURLM* multi, CURL* easy, const std::function<Between()>& between) {
  Outcome out;
  if (CURLMcode mc = curl_multi_add_handle(multi, easy); mc != CURLM_OK) {
    out.why = Outcome::Why::kMultiFailed;
    out.multi = mc;
    return out;
  }
  // Held through a shared_ptr so a cancel callback that runs late still finds a live Waker.
  auto waker = std::make_shared<Waker>();
  waker->multi = multi;
  {
    // The registration is scoped to this block, so it is dropped before the waker is cleared.
    auto registration = ctx.on_cancel([waker] { waker->wake(); });
    while (true) {
      if (ctx.done()) {
        out.why = Outcome::Why::kContextDone;
        break;
      }
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
        out.why = Outcome::Why::kMultiFailed;
        out.multi = mc;
        break;
      }
      bool finished = false;
      int queued = 0;
      // Drains every queued message. With a single easy handle, a DONE message carries that
      // transfer's result.
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          out.result = msg->data.result;
          finished = true;
        }
      }
      // Stopping with running at 0 and no DONE message leaves why at kDone and result at CURLE_OK.
      if (finished || running == 0) break;
      Between next = between();
      if (next.stop) {
        out.why = Outcome::Why::kStopped;
        break;
      }
      auto wake_at = next.wake_at;
      // The deadline of a context is only noticed when looked at.
      if (auto deadline = ctx.deadline()) wake_at = std::min(wake_at, *deadline);
      // The added millisecond covers the rounding down of the cast: a wake time 99.6 ms away gives
      // 99, then 100. The clamp turns a past time into a zero wait and caps any wait at a minute,
      // after which the loop checks again.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - SteadyClock::now()).count() + 1;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(wait, 0, 60'000)), nullptr);
    }
  }
  // After this, a late cancel finds no multi handle and does nothing.
  waker->clear();
  curl_multi_remove_handle(multi, easy);
  return out;
}

}  // namespace quillary::curlx
