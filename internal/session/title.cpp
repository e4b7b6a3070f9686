/*
 * Makes a session title: line breaks become spaces, the text is cut after 30 UTF-8 characters, and
 * a blank result takes a fixed fallback.
 */
#include "session/title.h"

#include "runtime/utf8.h"

namespace quillary::session {

std::string deriveSessionTitle(std::string_view message) {
  std::string flat(message);
  for (auto& c : flat) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::size_t offset = 0;
  for (int runes = 0; runes < 30 && offset < flat.size(); ++runes) {
    auto decoded = runtime::decode_utf8(std::string_view(flat).substr(offset));
    // An undecodable byte counts as one character.
    offset += decoded ? decoded->second : 1;
  }
  flat.resize(offset);
  if (flat.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return "新对话";
  return flat;
}

}  // namespace quillary::session
