#include "platform/spawn_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace quillary::platform {
namespace {

struct SpawnQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<const std::function<void()>*> jobs;
  std::uint64_t queued = 0;
  std::uint64_t finished = 0;
};

// Never destroyed: the thread waits on it until the process ends.
SpawnQueue& queue() {
  static SpawnQueue* q = [] {
    auto* made = new SpawnQueue;
    std::thread([made] {
      std::unique_lock lock(made->mu);
      while (true) {
        made->cv.wait(lock, [&] { return !made->jobs.empty(); });
        const auto* job = made->jobs.front();
        made->jobs.pop_front();
        lock.unlock();
        (*job)();
        lock.lock();
        ++made->finished;
        made->cv.notify_all();
      }
    }).detach();
    return made;
  }();
  return *q;
}

}  // namespace

void runOnSpawnThread(const std::function<void()>& job) {
  auto& q = queue();
  std::unique_lock lock(q.mu);
  // Jobs run in the order they came, so this one is done once that many have finished.
  std::uint64_t ticket = ++q.queued;
  q.jobs.push_back(&job);
  q.cv.notify_all();
  q.cv.wait(lock, [&] { return q.finished >= ticket; });
}

}  // namespace quillary::platform
