#pragma once
// HTTP client of the maker's account service: sign-in, registration, session check, sign-out,
// announcements, feedback and error reports. Holds no mutable state.

#include <chrono>
#include <string>
#include <vector>

#include "account/types.h"
#include "errreport/event.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::account {

// An answer of 400 or more from the service; reachable through wraps with Error::as<StatusError>().
struct StatusError {
  int Code = 0;
  std::string APICode;
  std::string Msg;

  std::string text() const;
};

class Client {
 public:
  // Fails unless the URL is HTTPS (plain HTTP only to a loopback host): the service sees
  // passwords and tokens. Trailing "/" are removed.
  static runtime::Result<Client> New(std::string baseURL);

  const std::string& baseURL() const { return baseURL_; }

  runtime::Result<void> Health(const runtime::Context& ctx) const;
  runtime::Result<std::vector<Announcement>> Announcements(const runtime::Context& ctx, const std::string& token) const;
  runtime::Result<LoginResult> Login(const runtime::Context& ctx, const std::string& username,
                                     const std::string& password) const;
  runtime::Result<void> SendRegisterCode(const runtime::Context& ctx, const std::string& email) const;
  runtime::Result<LoginResult> Register(const runtime::Context& ctx, const RegisterRequest& request) const;
  runtime::Result<LoginResult> Session(const runtime::Context& ctx, const std::string& token) const;
  runtime::Result<void> Logout(const runtime::Context& ctx, const std::string& token) const;
  runtime::Result<FeedbackResult> SubmitFeedback(const runtime::Context& ctx, const std::string& token,
                                                 const FeedbackReport& report) const;
  runtime::Result<void> SubmitErrors(const runtime::Context& ctx, const std::string& token,
                                     const errreport::Event& event) const;

  // Time-outs of the JSON routes and of feedback/error reports; tests shorten them.
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds longTimeout{std::chrono::seconds(30)};

 private:
  explicit Client(std::string baseURL) : baseURL_(std::move(baseURL)) {}
  std::string baseURL_;
};

const StatusError* asStatusError(const runtime::Error& err);
bool IsRelayUserBlocked(const runtime::Error& err);
bool IsUnauthorized(const runtime::Error& err);

}  // namespace quillary::account
