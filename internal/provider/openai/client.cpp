/*
 * Starts one streaming chat-completions request and returns its chunk queue once the server
 * answers 200, or an error built from whatever else came back. Stream builds the body and headers,
 * then hands the transfer to a detached thread. On that thread a StreamHandler feeds a 200 body
 * through the SSE reader into the queue, or keeps the head of any other body. The caller blocks on
 * the shared Handoff until the handler reports 200 or marks the transfer finished. A success
 * therefore returns while the body is still arriving, and the queue's closing marks its end.
 */
#include "provider/openai/client.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "provider/errors.h"
#include "provider/openai/body.h"
#include "provider/openai/sse_reader.h"
#include "provider/openai/transfer.h"

namespace quillary::provider::openai {
namespace {

// What the caller of Stream waits for: the response status, or the end of a transfer that
// never got one.
struct Handoff {
  // Guards every field below: the reader thread writes them and Stream reads them, both under this
  // lock.
  std::mutex mu;
  std::condition_variable cv;
  // Stays 0 when the transfer fails before any status arrives, which is how finish tells a
  // transport failure from a status error.
  int status = 0;
  bool finished = false;
  std::string error_body;
  std::optional<runtime::Error> failure;
};

// Runs on the reader task: feeds a 200 body to the SSE reader, keeps the head of any other.
class StreamHandler : public TransferHandler {
 public:
  // reader_ is initialised after queue_ and ctx_, which its callback uses, because it is declared
  // after them. The callback captures this, so the handler must not be moved once built.
  StreamHandler(std::shared_ptr<Handoff> handoff, std::shared_ptr<ChunkQueue> queue, runtime::Context ctx)
      : handoff_(std::move(handoff)),
        queue_(std::move(queue)),
        ctx_(std::move(ctx)),
        reader_([this](Chunk&& c) { queue_->Send(ctx_, std::move(c)); }) {}

  void on_status(int status) override {
    status_ = status;
    // Only a 200 wakes Stream here; any other status is reported later, by finish, together with
    // the kept body.
    if (status != 200) return;
    std::lock_guard lock(handoff_->mu);
    handoff_->status = status;
    handoff_->cv.notify_all();
  }

  bool on_body(std::string_view bytes) override {
    if (status_ == 200) return reader_.feed(bytes) == SseReader::Status::Continue;
    // Keeps at most kMaxErrorBodyBytes. With 10000 bytes arriving in one call, room is 4096, so
    // 4096 bytes are kept and false is returned.
    size_t room = kMaxErrorBodyBytes - error_body_.size();
    error_body_.append(bytes.substr(0, room));
    return error_body_.size() < kMaxErrorBodyBytes;
  }

  void finish(runtime::Result<void> transfer) {
    if (status_ == 200) {
      // The SSE reader gets the transfer's error when it failed and nullopt when it ended cleanly;
      // Stream has already returned the queue by then.
      reader_.finish(transfer ? std::nullopt : std::optional<runtime::Error>(transfer.error()));
      queue_->Close();
      return;
    }
    std::lock_guard lock(handoff_->mu);
    handoff_->finished = true;
    handoff_->status = status_;
    handoff_->error_body = std::move(error_body_);
    // A transfer cut short after the status is still a status error.
    if (!transfer && status_ == 0) handoff_->failure = transfer.error();
    handoff_->cv.notify_all();
  }

 private:
  std::shared_ptr<Handoff> handoff_;
  std::shared_ptr<ChunkQueue> queue_;
  runtime::Context ctx_;
  SseReader reader_;
  int status_ = 0;
  std::string error_body_;
};

std::string chat_url(std::string base) {
  // Drops a single trailing slash only, so a base ending in "/v1//" still yields
  // ".../v1//chat/completions".
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/chat/completions";
}

}  // namespace

runtime::Result<std::shared_ptr<ChunkQueue>> Client::Stream(const runtime::Context& ctx,
                                                            const Request& request) const {
  // The request's model wins; the configured model fills in only when the request's is empty.
  auto body = buildBody(request.messages, request.model.empty() ? config_.model : request.model,
                        request.max_tokens, request.tools, request.reasoning_effort, request.temperature);
  if (!body) return std::unexpected(body.error());

  TransferRequest transfer;
  transfer.url = chat_url(config_.base_url);
  // A bad URL is returned as it is, before any thread starts and without the "openai: " prefix.
  if (auto ok = check_url(transfer.url); !ok) return std::unexpected(ok.error());
  if (!config_.api_key.empty()) transfer.headers.push_back("Authorization: Bearer " + config_.api_key);
  transfer.headers.push_back("Content-Type: application/json");
  transfer.headers.push_back("Accept: text/event-stream");
  transfer.body = std::move(*body);
  transfer.idle_timeout = config_.idle_timeout;

  auto handoff = std::make_shared<Handoff>();
  auto queue = ChunkQueue::make();
  // The reader task owns everything it touches; it ends when the body ends or `ctx` does.
  std::jthread([handoff, queue, ctx, transfer = std::move(transfer)] {
    StreamHandler handler(handoff, queue, ctx);
    auto result = run_transfer(ctx, transfer, handler);
    handler.finish(std::move(result));
  }).detach();

  std::unique_lock lock(handoff->mu);
  handoff->cv.wait(lock, [&] { return handoff->status == 200 || handoff->finished; });
  // finish never sets finished on the 200 path, so this is the success case; the queue keeps
  // filling after the return.
  if (handoff->status == 200 && !handoff->finished) return queue;
  // A failure recorded without any status is a transport error, and it is reworded with the
  // "openai: " prefix.
  if (handoff->failure) {
    return std::unexpected(handoff->failure->rewrap("openai: " + handoff->failure->message()));
  }
  // Any other status, 201 included, becomes a StatusError built from the kept head of the body.
  return std::unexpected(statusError(handoff->status, handoff->error_body).to_error());
}

}  // namespace quillary::provider::openai
