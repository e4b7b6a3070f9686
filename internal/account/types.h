#pragma once
// Records exchanged with the maker's account service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillary::account {

struct LoginResult {
  std::string token;
  std::string username;
  std::string relay_base_url;
  std::string api_token;
  std::string embedding_model;
  std::string rerank_model;
};

struct RegisterRequest {
  std::string email;
  std::string code;
  std::string invite;
  std::string password;
};

struct Announcement {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::string starts_at;  // left out when empty
  std::string ends_at;    // left out when empty

  bool operator==(const Announcement&) const = default;
};

struct FeedbackFrontend {
  std::string version;
  std::string form;
  std::string user_agent;
  std::string url;
};

struct FeedbackBackend {
  std::string version;
  std::string go;  // the toolchain the program was built with
  std::string os;
  std::string arch;
};

struct FeedbackSession {
  std::string id;
  std::string jsonl_gz;  // left out when empty
  bool truncated = false;
  std::string meta;      // left out when empty
};

struct FeedbackAttachment {
  std::string filename;
  std::string data_base64;
};

struct FeedbackReport {
  std::string report_id;
  std::string category;
  std::string description;
  std::string expectation;
  FeedbackFrontend frontend;
  FeedbackBackend backend;
  std::vector<std::string> errors;
  std::vector<std::string> console;
  std::vector<std::string> backend_log;
  std::optional<FeedbackSession> session;
  std::vector<FeedbackAttachment> user_attachments;
};

struct FeedbackResult {
  std::string url;
  std::string post_id;
};

}  // namespace quillary::account
