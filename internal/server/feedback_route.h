#pragma once
// POST /api/feedback: limits on user attachments and the pieces the route and the bundle share.

#include <optional>
#include <string>
#include <vector>

#include "account/types.h"
#include "runtime/error.h"

namespace quillary::server {

inline constexpr std::size_t kFeedbackBodyMax = 72u << 20;
inline constexpr std::size_t kMaxAttachments = 9;
inline constexpr std::size_t kAttachmentMax = 25u << 20;
inline constexpr std::size_t kAttachmentsTotalMax = 50u << 20;

struct BundleRequest {
  std::string reportID;
  std::string sessionID;
  std::vector<std::string> excludedImages;
  std::vector<std::string> errors;
  std::vector<std::string> console;
  std::vector<std::string> logLines;
  account::FeedbackFrontend frontend;
  std::size_t budget = 0;
};

struct BundleResult {
  std::optional<account::FeedbackAttachment> zip;
  std::optional<account::FeedbackSession> session;
};

// An error message, or "" when every limit holds.
std::string validateUserAttachments(const std::vector<account::FeedbackAttachment>& attachments);
// Bytes left of the 50 MiB total for the bundle (attachments that do not decode count as 0).
std::size_t attachmentBudget(const std::vector<account::FeedbackAttachment>& attachments);
runtime::Result<std::string> newReportID(std::int64_t unixSeconds);

// What the program runs on and was built with, as the report states them.
std::string toolchainVersion();
std::string hostOS();
std::string hostArch();

}  // namespace quillary::server
