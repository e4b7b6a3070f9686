#pragma once
// A message with only a role and a text.

#include <string>

#include "provider/message.h"

namespace quillary::agent {

inline provider::Message textMessage(const char* role, std::string content) {
  provider::Message m;
  m.role = role;
  m.content = std::move(content);
  return m;
}

}  // namespace quillary::agent
