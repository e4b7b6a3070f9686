#pragma once
// Identifiers of the session store: session ids (folder names) and entry ids (message ids).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/clock.h"
#include "runtime/error.h"

namespace quillary::session {

// Fills the buffer with cryptographically random bytes.
using RandomSource = std::function<runtime::Result<void>(std::span<std::uint8_t>)>;

// The operating system's random source.
RandomSource system_random();

// 16 to 128 ASCII letters, digits, '_' or '-': also what keeps an id from naming anything but a
// folder directly inside the sessions folder.
bool valid_session_id(std::string_view id);

// "paper-<unix ms>-<six of a-z0-9>".
runtime::Result<std::string> newSessionID(const runtime::Clock& clock, const RandomSource& random);

// 16 lower-case hex digits. Falls back to a process-local generator when the random source fails:
// entry ids only need to be unlikely to collide, and adding a message must not fail.
std::string newEntryID(const RandomSource& random);

}  // namespace quillary::session
