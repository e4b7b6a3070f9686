#pragma once
// Owned libcurl handles and the one event loop every HTTP client of the program drives its
// transfer with, so cancellation and deadlines behave the same for the model, the retrieval
// service, MCP servers and downloads.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "runtime/context.h"

namespace quillary::curlx {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init, once per process, before the first handle.
void global_init();

// Appends one "Name: value" line; false when curl could not allocate it.
bool append_header(HeaderList& list, const std::string& line);

// What the caller's check between two loop rounds decides.
struct Between {
  bool stop = false;                                 // end the transfer now
  std::chrono::steady_clock::time_point wake_at{};  // otherwise: poll until then at the latest
};

struct Outcome {
  enum class Why { kDone, kContextDone, kStopped, kMultiFailed };
  Why why = Why::kDone;
  CURLcode result = CURLE_OK;  // with kDone: the transfer's own result
  CURLMcode multi = CURLM_OK;  // with kMultiFailed
};

// Runs `easy` on `multi` until it completes, the context ends (a cancel wakes the poll at
// once) or `between` asks to stop. The easy handle is added and removed here.
Outcome drive(const runtime::Context& ctx, CURLM* multi, CURL* easy, const std::function<Between()>& between);

// A `between` that never stops and polls at most `slice` at a time.
std::function<Between()> poll_every(std::chrono::milliseconds slice);

}  // namespace quillary::curlx
