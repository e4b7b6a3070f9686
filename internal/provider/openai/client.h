#pragma once
// A chat-completions client for one OpenAI-compatible endpoint (one channel), streaming.

#include <chrono>
#include <memory>
#include <string>

#include "provider/errors.h"
#include "provider/provider.h"

namespace quillary::provider::openai {

// Used for a channel without a base URL.
inline constexpr const char* kDefaultBaseURL = "https://api.openai.com/v1";

struct Config {
  std::string api_key;   // sent as "Authorization: Bearer <key>" when not empty; never logged
  std::string base_url;  // API root; requests go to it plus "/chat/completions"
  std::string model;     // used when a request names none
  // Connect-and-idle limit: a request fails when no byte moves for this long.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(600)};
};

class Client : public Provider {
 public:
  explicit Client(Config config) : config_(std::move(config)) {}

  std::string Name() const override { return "openai"; }
  runtime::Result<std::shared_ptr<ChunkQueue>> Stream(const runtime::Context& ctx,
                                                      const Request& request) const override;

 private:
  Config config_;
};

// The StatusError of a failed request from its status and the first bytes of its body.
StatusError statusError(int status, std::string_view body);

// The largest part of an error body that is read.
inline constexpr std::size_t kMaxErrorBodyBytes = 4096;

}  // namespace quillary::provider::openai
