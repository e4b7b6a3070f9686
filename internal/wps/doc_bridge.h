#pragma once
// The bridge to the document open in WPS: the program cannot read it, the add-in page can. A
// fetch publishes a request with a random id, and waits for the page to post its answer under
// that id; only the first answer to a pending id is taken.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::wps {

struct DocResponse {
  std::string request_id;
  std::string name;
  std::string path;
  std::string text;
  bool truncated = false;
  std::int64_t chars = 0;
  std::string error;  // "wps_api_unavailable", "no_active_document", "jsapi_error" or empty
};

class DocBridge {
 public:
  // Publishes the request (id, character limit); false when there is no way to reach a page.
  using Publish = std::function<bool(const std::string& request_id, std::int64_t max_chars)>;

  // Waits until a page answers or `ctx` ends. A page's error comes back as
  // "wpsdoc bridge: <code>"; the answer's text is handed back uncut.
  runtime::Result<DocResponse> Fetch(const runtime::Context& ctx, std::int64_t max_chars, const Publish& publish);
  // Hands a page's answer to its pending fetch; false when the id is unknown, used or expired.
  bool Answer(DocResponse response);

  std::size_t pending() const;

 private:
  struct Slot {
    // Recursive: a passed deadline ends the context inside ctx.done(), which runs the wake-up
    // callback on this thread while it holds the lock.
    std::recursive_mutex mu;
    std::condition_variable_any cv;
    std::optional<DocResponse> answer;
  };
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Slot>> calls_;
};

// 8 random bytes from the cryptographic source as 16 lower-case hex characters.
runtime::Result<std::string> newRequestID();

}  // namespace quillary::wps
