/*
 * Decides whether an embedded PDF font is italic and bold. embedded_font_style reads the
 * descriptor's ItalicAngle and Flags and, unless both already say yes, inspects the embedded
 * program. It looks at an sfnt's OS/2 and post tables, a CFF program's first name and FontInfo
 * weight, or a Type 1 program's clear-text /Weight, falling back to measured stroke weight. Each
 * program's verdict is cached by object id, so a shared program is examined once, and the result
 * ORs descriptor and program answers. font_file_ref separately reports which program object a font
 * draws from.
 */
#include "font_program/face.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <cmath>
#include <memory>

#include "extractor/fonts/loading.h"
#include "extractor/fonts/style_names.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

using objects::deref_array;
using objects::deref_dict;

namespace {

// A simple font carries the descriptor itself; a Type0 font keeps it on its first descendant, the
// only one read.
std::optional<Handle> descriptor_of(Handle font) {
  if (auto d = deref_dict(font.getKey("/FontDescriptor"))) return d;
  auto descendants = deref_array(font.getKey("/DescendantFonts"));
  if (!descendants || descendants->getArrayNItems() == 0) return std::nullopt;
  auto cid = deref_dict(descendants->getArrayItem(0));
  if (!cid) return std::nullopt;
  return deref_dict(cid->getKey("/FontDescriptor"));
}

// Reads the i-th offset of a CFF INDEX big-endian in off_size bytes, past the two-byte count and
// the offset-size byte; none when it would run past the data.
std::optional<uint64_t> cff_index_offset(std::string_view data, size_t start, int off_size, size_t i) {
  size_t at = start + 3 + i * static_cast<size_t>(off_size);
  if (at + static_cast<size_t>(off_size) > data.size()) return std::nullopt;
  uint64_t v = 0;
  for (int k = 0; k < off_size; ++k) v = (v << 8) | static_cast<uint8_t>(data[at + static_cast<size_t>(k)]);
  return v;
}

// Styles a CFF program by the first name in its Name INDEX, which follows the header whose length
// is byte 2; anything malformed yields the default style.
FontStyle cff_name_style(std::string_view d) {
  if (d.size() < 4 || static_cast<uint8_t>(d[0]) != 1) return {};
  size_t hdr = static_cast<uint8_t>(d[2]);
  if (hdr + 2 >= d.size()) return {};
  uint32_t count = (static_cast<uint8_t>(d[hdr]) << 8) | static_cast<uint8_t>(d[hdr + 1]);
  if (count == 0) return {};
  int off_size = static_cast<uint8_t>(d[hdr + 2]);
  if (off_size < 1 || off_size > 4) return {};
  auto off0 = cff_index_offset(d, hdr, off_size, 0);
  auto off1 = cff_index_offset(d, hdr, off_size, 1);
  if (!off0 || !off1 || *off0 < 1 || *off1 < *off0) return {};
  // Points one byte before the INDEX data to match its 1-based offsets. With a 4-byte header,
  // count 1 and off_size 1, base is 8, and an offset of 1 lands on byte 9, the first after the
  // offsets.
  uint64_t base = hdr + 2 + (static_cast<uint64_t>(count) + 1) * static_cast<uint64_t>(off_size);
  if (base + *off1 > d.size()) return {};
  std::string name = unicode::lossy_utf8(d.substr(base + *off0, *off1 - *off0));
  return FontStyle{is_italic_font_name(name), is_bold_font_name(name)};
}

// TeX's regular faces call their weight "Medium", which a font name would make bold.
bool is_bold_weight(std::string_view weight) {
  std::string lowered = unicode::to_lower(weight);
  bool bold = false;
  for (std::string_view w : {"bold", "black", "heavy", "demi"}) bold = bold || lowered.find(w) != std::string::npos;
  return bold;
}

// Strokes this heavy (a share of the em) are a bold face's: regular text faces measure 0.11 at
// most, bold and semibold ones 0.12 and more. Far heavier "strokes" are blocks or rules, no
// face of letters.
constexpr float kMinBoldStroke = 0.12f;
constexpr float kMaxTextStroke = 0.35f;

// A face that names its weight nowhere (an obfuscated name, no weight entry, no OS/2 table) is
// bold when its strokes are.
FontStyle measured_style(const font_program::Face& face) {
  auto weight = font_program::stroke_weight(face.get());
  return FontStyle{false, weight && *weight >= kMinBoldStroke && *weight <= kMaxTextStroke};
}

// A Type 1 program names its weight in the clear part before the encrypted one
// ("/Weight (Bold) readonly def"); faces such as "LinLibertineTB" say so nowhere else.
FontStyle type1_weight_style(Handle program, FontMapSources& sources) {
  auto bytes = held_program_bytes(program, true, sources);
  if (!bytes) return {};
  // Only the first 16384 bytes are searched, cut at "eexec" so the encrypted part is never
  // scanned.
  std::string_view clear = bytes->substr(0, 16384);
  clear = clear.substr(0, clear.find("eexec"));
  size_t at = clear.find("/Weight");
  if (at == std::string_view::npos) {
    const font_program::Face* face = held_program_face(sources);
    return face ? measured_style(*face) : FontStyle{};
  }
  size_t open = clear.find('(', at), close = clear.find(')', at);
  // The string must open within 16 bytes of "/Weight", as in "/Weight (Bold)" where the
  // parenthesis sits 8 bytes on; otherwise no style is read.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open || open - at > 16) return {};
  return FontStyle{false, is_bold_weight(clear.substr(open + 1, close - open - 1))};
}

FontStyle program_style(Handle program, FontMapSources& sources) {
  auto bytes = held_program_bytes(program, true, sources);
  if (!bytes || bytes->empty()) return {};
  const std::string_view data = *bytes;
  if (const font_program::Face* face = held_program_face(sources)) {
    if (FT_IS_SFNT(face->get())) {
      auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face->get(), FT_SFNT_OS2));
      auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face->get(), FT_SFNT_POST));
      // FreeType marks a short (pre-version-1, under 64 bytes) OS/2 table with version 0xFFFF.
      bool full_os2 = os2 && os2->version != 0xFFFF;
      // fsSelection bit 0 marks italic and bit 5 bold; a set italic bit is taken at once together
      // with the bold bit.
      if (full_os2 && (os2->fsSelection & 1)) return FontStyle{true, (os2->fsSelection & 0x20) != 0};
      // Without that italic bit, a nonzero post italicAngle still makes the face italic, and a
      // short OS/2 table leaves bold to the measured strokes.
      bool italic = post && post->italicAngle != 0;
      if (!full_os2) return FontStyle{italic, measured_style(*face).bold};
      return FontStyle{italic, (os2->fsSelection & 0x20) != 0};
    }
    // For a face that is no sfnt, a bold CFF name settles it. Otherwise the FontInfo weight, then
    // the strokes, decide bold, while italic comes from the name alone.
    FontStyle named = cff_name_style(data);
    if (named.bold) return named;
    PS_FontInfoRec info;
    if (FT_Get_PS_Font_Info(face->get(), &info) == 0 && info.weight && *info.weight)
      return FontStyle{named.italic, is_bold_weight(info.weight)};
    return FontStyle{named.italic, measured_style(*face).bold};
  }
  return cff_name_style(data);
}

}  // namespace

FontStyle embedded_font_style(Handle font, FontStyleCache& cache) {
  auto descriptor = descriptor_of(font);
  if (!descriptor) return {};
  bool italic = false, force_bold = false;
  Handle angle = descriptor->getKey("/ItalicAngle");
  // The angle's magnitude decides: -12 makes italic, -2 does not.
  if (auto a = objects::number(angle); a && std::fabs(*a) >= 4.0) italic = true;
  // Flags 64 is the Italic flag and 262144 ForceBold.
  if (auto flags = objects::integer(descriptor->getKey("/Flags"))) {
    if (*flags & 64) italic = true;
    if (*flags & 262144) force_bold = true;
  }
  if (italic && force_bold) return FontStyle{true, true};
  // FontFile2, then FontFile3, count only as indirect references. When neither is one, the program
  // is read as Type 1 from /FontFile.
  Handle program = descriptor->getKey("/FontFile2");
  if (!program.isIndirect()) program = descriptor->getKey("/FontFile3");
  const bool type1 = !program.isIndirect();
  if (type1) program = descriptor->getKey("/FontFile");
  auto id = objects::reference_id(program);
  // Without a program reference only the descriptor answers.
  if (!id) return FontStyle{italic, force_bold};
  auto it = cache.programs.find(*id);
  if (it == cache.programs.end())
    it = cache.programs
             .emplace(*id, type1 ? type1_weight_style(program, cache.sources) : program_style(program, cache.sources))
             .first;
  return FontStyle{italic || it->second.italic, force_bold || it->second.bold};
}

// Type0 fonts get an answer only with Identity-H or Identity-V encoding. Only FontFile2 and
// FontFile3 count, and a descendant without either is identified by its own object number; the
// generation is dropped.
std::optional<uint32_t> font_file_ref(Handle font) {
  auto program_of = [](Handle descriptor) -> std::optional<uint32_t> {
    if (auto id = objects::reference_id(descriptor.getKey("/FontFile2"))) return id->number;
    if (auto id = objects::reference_id(descriptor.getKey("/FontFile3"))) return id->number;
    return std::nullopt;
  };
  if (objects::is_name(font.getKey("/Subtype"), "Type0")) {
    Handle enc = font.getKey("/Encoding");
    if (!objects::is_name(enc, "Identity-H") && !objects::is_name(enc, "Identity-V")) return std::nullopt;
    auto descendants = deref_array(font.getKey("/DescendantFonts"));
    if (!descendants || descendants->getArrayNItems() == 0) return std::nullopt;
    Handle first = descendants->getArrayItem(0);
    auto cid = deref_dict(first);
    if (!cid) return std::nullopt;
    auto descriptor = deref_dict(cid->getKey("/FontDescriptor"));
    if (!descriptor) return std::nullopt;
    if (auto n = program_of(*descriptor)) return n;
    if (auto id = objects::reference_id(first)) return id->number;
    return std::nullopt;
  }
  auto descriptor = deref_dict(font.getKey("/FontDescriptor"));
  if (!descriptor) return std::nullopt;
  return program_of(*descriptor);
}

}  // namespace pagewright::fonts
