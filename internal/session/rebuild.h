#pragma once
// The record of a session whose meta.json cannot be read, made again from its messages.
// Internal to the session package.

#include <functional>
#include <string>
#include <vector>

#include "provider/message.h"
#include "session/meta.h"

namespace quillary::session {

// Id from the folder, title from the first question (its paper context removed), creation and
// update times from the first and last messages that have one (else `file_time`), the newest
// message as the active leaf.
SessionMeta rebuiltMeta(std::string id, const std::vector<provider::Message>& messages, TimePoint file_time,
                        const std::function<std::string(const std::string&)>& strip_selected_papers);

}  // namespace quillary::session
