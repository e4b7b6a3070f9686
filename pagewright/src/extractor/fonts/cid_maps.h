#pragma once
// Code-to-text maps built from a font's own data when its ToUnicode map is missing, too
// sparse or keyed by the wrong numbers: CID fonts' descendants, predefined CMaps and
// embedded programs. Includes the reader's headers: for the map builders' sources only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "font_program/face.h"
#include "font_program/program_maps.h"
#include "loader/objects.h"
#include "tounicode/cmap.h"
#include "tounicode/predefined.h"

namespace pagewright::fonts {

using objects::Handle;

// What the map builders of one document share: the font parser and the predefined CMap
// files already read.
struct FontMapSources {
  font_program::FreeType freetype;
  tounicode::PredefinedCMaps predefined;
  // Own encodings of embedded Type 1 and CFF programs by program object; none when a
  // program has none.
  std::map<objects::ObjId, std::optional<std::array<char32_t, 256>>> program_encodings;
  // Encoding CMaps with codes of both lengths, by name ("/GBK-EUC-H") or object ("12 0 R").
  std::map<std::string, std::shared_ptr<const tounicode::CidCMap>> mixed_encodings;
  // The font program read last and its face once parsed: a font's style and then its own
  // encoding read one program in turn. Let go once both have read it; declared
  // after the parser, so the face goes first.
  struct HeldProgram {
    std::optional<objects::ObjId> id;
    objects::StreamRead read = objects::StreamRead::Ok;  // read with the raw fallback
    std::string bytes;
    std::optional<font_program::Face> face;
    bool face_tried = false;
  };
  std::optional<HeldProgram> held_program;
};

// --- descendants of Type0 fonts ---
std::optional<Handle> descendant_font(Handle font);
std::optional<std::vector<uint16_t>> cid_to_gid_list(Handle descendant);
bool w_covers_cid(Handle descendant, uint16_t cid);
// CID i -> the text the glyph-id map gives glyph list[i]; none when nothing maps.
std::optional<tounicode::ToUnicodeCMap> remap_through_cid_to_gid(const tounicode::ToUnicodeCMap& by_glyph,
                                                                 const std::vector<uint16_t>& list);
// A re-keyed copy of a Type0 font's ToUnicode map when the font shows the map is keyed by
// glyph ids or by renumbered glyphs; none otherwise. `object_number` only appears in logs.
std::optional<tounicode::ToUnicodeCMap> repair_subset_gids(const tounicode::ToUnicodeCMap& map, Handle font,
                                                           uint32_t object_number);

// --- predefined CID maps ---
std::optional<tounicode::ToUnicodeCMap> cid_system_info_map(Handle descendant, FontMapSources& sources);
std::optional<tounicode::ToUnicodeCMap> encoding_ucs2_map(Handle font, FontMapSources& sources);
bool w_cids_look_like_unicode(Handle descendant);
// The Encoding value of a Type0 font as an embedded CID CMap.
std::optional<tounicode::CidCMap> cid_cmap_from_object(Handle object);
// The encoding CMap of a Type0 font whose codes are one or two bytes long (GBK-EUC-H),
// shared through `sources`; null for fonts whose codes all have one length.
std::shared_ptr<const tounicode::CidCMap> mixed_width_encoding(Handle font, FontMapSources& sources);
// The key of a Type0 font's map built from its encoding CMap and character collection when
// it has no ToUnicode and no identity encoding: its descendant font's object number.
std::optional<uint32_t> encoding_map_key(Handle font);

// --- fallbacks from embedded programs ---
std::optional<objects::ObjId> descriptor_program_ref(Handle descriptor);
std::optional<tounicode::ToUnicodeCMap> type0_fallback_cmap(Handle font, FontMapSources& sources);
std::optional<tounicode::ToUnicodeCMap> simple_font_program_cmap(Handle font, FontMapSources& sources);

// Decoded program bytes (raw bytes too when `raw_fallback`); none for a non-stream, a
// decoding failure without fallback, or a program over the size cap.
std::optional<std::string> program_bytes(Handle program, bool raw_fallback);
// The same bytes, read once into `sources.held_program` for the readers of one font in turn.
std::optional<std::string_view> held_program_bytes(Handle program, bool raw_fallback, FontMapSources& sources);
// The face of the program held_program_bytes last gave, parsed once; none when it does not parse.
const font_program::Face* held_program_face(FontMapSources& sources);

}  // namespace pagewright::fonts
