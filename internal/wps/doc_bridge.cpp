#include "wps/doc_bridge.h"

#include <openssl/rand.h>

#include <chrono>

namespace quillary::wps {

runtime::Result<std::string> newRequestID() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return runtime::fail("wpsdoc bridge: random source failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

runtime::Result<DocResponse> DocBridge::Fetch(const runtime::Context& ctx, std::int64_t max_chars,
                                              const Publish& publish) {
  if (!publish) return runtime::fail("wpsdoc bridge: wps_api_unavailable");
  auto id = newRequestID();
  if (!id) return runtime::fail(id.error());
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mu_);
    calls_[*id] = slot;
  }
  struct Remove {
    DocBridge* self;
    std::string id;
    ~Remove() {
      std::lock_guard lock(self->mu_);
      self->calls_.erase(id);
    }
  } remove{this, *id};
  if (!publish(*id, max_chars)) return runtime::fail("wpsdoc bridge: wps_api_unavailable");

  auto wake = ctx.on_cancel([slot] {
    std::lock_guard<std::recursive_mutex> lock(slot->mu);
    slot->cv.notify_all();
  });
  std::unique_lock<std::recursive_mutex> lock(slot->mu);
  auto ready = [&] { return slot->answer.has_value() || ctx.done(); };
  // Deadlines end a context lazily, without waking anyone: wait for them by time.
  if (auto deadline = ctx.deadline()) {
    while (!ready() && std::chrono::steady_clock::now() < *deadline) slot->cv.wait_until(lock, *deadline);
  } else {
    slot->cv.wait(lock, ready);
  }
  if (!slot->answer) return runtime::fail(ctx.err().value_or(runtime::Error("context canceled")));
  DocResponse answer = std::move(*slot->answer);
  if (!answer.error.empty()) return runtime::fail("wpsdoc bridge: " + answer.error);
  return answer;
}

bool DocBridge::Answer(DocResponse response) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mu_);
    auto it = calls_.find(response.request_id);
    if (it == calls_.end()) return false;
    slot = it->second;
    calls_.erase(it);
  }
  std::lock_guard<std::recursive_mutex> lock(slot->mu);
  slot->answer = std::move(response);
  slot->cv.notify_all();
  return true;
}

std::size_t DocBridge::pending() const {
  std::lock_guard lock(mu_);
  return calls_.size();
}

}  // namespace quillary::wps
