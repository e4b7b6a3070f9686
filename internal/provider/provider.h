#pragma once
// The interface of a chat-completions backend.

#include <memory>
#include <string>

#include "provider/chunk_queue.h"
#include "provider/request.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::provider {

class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string Name() const = 0;
  // Starts one streaming completion. An error means nothing was streamed (the request was not
  // sent or was answered with an error status). Otherwise the backend's own task feeds the queue
  // in stream order and closes it when the stream ends, after a ChunkError chunk on failure.
  // Cancelling `ctx` aborts the request and ends that task. Safe to call from many tasks at once.
  virtual runtime::Result<std::shared_ptr<ChunkQueue>> Stream(const runtime::Context& ctx,
                                                              const Request& request) const = 0;
};

}  // namespace quillary::provider
