/*
 * Little-endian helpers that build record headers, text atoms and StyleTextPropAtom payloads as
 * byte strings for the PPT reader tests.
 */
#pragma once
// Builds PowerPoint record streams for the reader's tests.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace ondrel::formats::ppt::testing {

inline std::string u16le(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string u32le(std::uint32_t v) { return u16le(static_cast<std::uint16_t>(v)) + u16le(static_cast<std::uint16_t>(v >> 16)); }

// Atoms carry version 0 in the low nibble, and the instance goes in the 12 bits above it.
inline std::string atom(std::uint16_t type, const std::string& payload, std::uint16_t instance = 0) {
  return u16le(static_cast<std::uint16_t>(instance << 4)) + u16le(type) + u32le(static_cast<std::uint32_t>(payload.size())) +
         payload;
}

// Version 0xF marks a container, which is what is_container checks; its length is the children's
// total size.
inline std::string container(std::uint16_t type, const std::string& children, std::uint16_t instance = 0) {
  return u16le(static_cast<std::uint16_t>((instance << 4) | 0xF)) + u16le(type) +
         u32le(static_cast<std::uint32_t>(children.size())) + children;
}

inline std::string utf16(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += u16le(c);
  return out;
}

// handle_text_atom reads only the first byte of this text type.
inline std::string text_header(std::uint32_t type) { return atom(0x0F9F, u32le(type)); }
inline std::string chars(const std::u16string& text) { return atom(0x0FA0, utf16(text)); }

// A StyleTextPropAtom: paragraph runs (count, level, bullet or -1 for unset) then character
// runs (count, bold or -1, italic or -1).
struct ParagraphSpec {
  std::uint32_t count;
  std::uint16_t level;
  int bullet;
};
struct CharacterSpec {
  std::uint32_t count;
  int bold;
  int italic;
};
inline std::string style_runs(std::initializer_list<ParagraphSpec> paragraphs,
                              std::initializer_list<CharacterSpec> characters) {
  std::string payload;
  for (const auto& p : paragraphs) {
    payload += u32le(p.count) + u16le(p.level);
    // An unset bullet writes mask 0 and no fields. A set bullet writes mask bit 0 and then
    // bulletFlags, whose bit 0 is the on value.
    if (p.bullet < 0) {
      payload += u32le(0);
    } else {
      payload += u32le(1) + u16le(static_cast<std::uint16_t>(p.bullet));
    }
  }
  for (const auto& c : characters) {
    // Mask bits 0 and 1 say that bold and italic are present, and one fontStyle word follows only
    // when either bit is set.
    std::uint32_t mask = (c.bold >= 0 ? 1u : 0u) | (c.italic >= 0 ? 2u : 0u);
    payload += u32le(c.count) + u32le(mask);
    if (mask) payload += u16le(static_cast<std::uint16_t>((c.bold > 0 ? 1 : 0) | (c.italic > 0 ? 2 : 0)));
  }
  return atom(0x0FA1, payload);
}

}  // namespace ondrel::formats::ppt::testing
