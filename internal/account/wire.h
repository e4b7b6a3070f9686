#pragma once
// JSON forms of the account records (for the client and the local API routes).

#include <nlohmann/json.hpp>

#include "account/types.h"

namespace quillary::account {

// These throw on members of the wrong type; callers catch at their boundary.
LoginResult loginResultFromJson(const nlohmann::json& j);
std::vector<Announcement> announcementsFromJson(const nlohmann::json& j);
nlohmann::ordered_json announcementToJson(const Announcement& a);
nlohmann::ordered_json feedbackReportToJson(const FeedbackReport& report);

}  // namespace quillary::account
