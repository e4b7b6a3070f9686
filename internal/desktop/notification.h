#pragma once
// Desktop notifications through the session's notification service.

#include <functional>
#include <string>

namespace quillary::desktop {

// The image shown beside notifications: a file path, or empty for none.
void setNotificationIcon(const std::string& path);

// Shows a notification from the GUI thread (at once when called there); `onClick`, when given,
// runs on the GUI thread when the user clicks the notification. False when it was not shown.
bool notify(const std::string& title, const std::string& text, std::function<void()> onClick = {});

}  // namespace quillary::desktop
