/*
 * Builds code-to-Unicode maps from a font's embedded program. program_bytes reads a program
 * stream. held_program_bytes and held_program_face keep the last program read, and its opened
 * face, in FontMapSources, so repeated requests for the same object skip the reread.
 * type0_fallback_cmap reads an Identity-encoded Type0 font's program as a glyph map, repaired
 * through CIDToGIDMap where it can be, and otherwise falls back to a predefined map from
 * CIDSystemInfo. simple_font_program_cmap reads the program's own code map and lays the font's
 * Differences over it.
 */
#include "extractor/fonts/cid_maps.h"
#include "extractor/fonts/loading.h"
#include "extractor/fonts/map_log.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

using objects::deref_array;
using objects::deref_dict;

std::optional<std::string> program_bytes(Handle program, bool raw_fallback) {
  auto stream = objects::deref_stream(program);
  if (!stream) return std::nullopt;
  std::string data;
  // OverCap is always rejected. A FilterFailed result is kept only when the caller asked for the
  // raw fallback, and data over kMaxProgramBytes is rejected after the read.
  objects::StreamRead read = objects::read_stream(*stream, data, raw_fallback);
  if (read == objects::StreamRead::OverCap) return std::nullopt;
  if (read == objects::StreamRead::FilterFailed && !raw_fallback) return std::nullopt;
  if (data.size() > font_program::kMaxProgramBytes) return std::nullopt;
  return data;
}

std::optional<std::string_view> held_program_bytes(Handle program, bool raw_fallback, FontMapSources& sources) {
  auto id = objects::reference_id(program);
  auto& held = sources.held_program;
  // Rereads when nothing is held, when the program has no object id, or when another object is
  // held. An id-less program is therefore reread on every call. The reset comes first, so a failed
  // deref leaves nothing held.
  if (!held || !id || held->id != id) {
    held.reset();
    auto stream = objects::deref_stream(program);
    if (!stream) return std::nullopt;
    held.emplace();
    held->id = id;
    held->read = objects::read_stream(*stream, held->bytes, true);
  }
  // Held as read with the raw fallback: a reader without it gets none where the filters failed.
  if (held->read == objects::StreamRead::OverCap) return std::nullopt;
  if (held->read == objects::StreamRead::FilterFailed && !raw_fallback) return std::nullopt;
  if (held->bytes.size() > font_program::kMaxProgramBytes) return std::nullopt;
  return std::string_view(held->bytes);
}

const font_program::Face* held_program_face(FontMapSources& sources) {
  auto& held = sources.held_program;
  if (!held) return nullptr;
  // face_tried makes open_face run at most once per held program, even when it fails; a failed
  // open is remembered as an empty face and gives nullptr. A newly held program starts with
  // face_tried false again.
  if (!held->face_tried) {
    held->face_tried = true;
    held->face = font_program::open_face(sources.freetype, held->bytes);
  }
  return held->face ? &*held->face : nullptr;
}

std::optional<objects::ObjId> descriptor_program_ref(Handle descriptor) {
  // FontFile2 is tried before FontFile3, and only an indirect reference counts; the /FontFile key
  // is not looked at.
  if (auto id = objects::reference_id(descriptor.getKey("/FontFile2"))) return id;
  if (auto id = objects::reference_id(descriptor.getKey("/FontFile3"))) return id;
  return std::nullopt;
}

namespace {

// The glyph-id map of the descendant's embedded program; none when any step fails.
std::optional<tounicode::ToUnicodeCMap> descendant_program_map(Handle descendant, FontMapSources& sources) {
  auto descriptor = deref_dict(descendant.getKey("/FontDescriptor"));
  if (!descriptor || !descriptor_program_ref(*descriptor)) return std::nullopt;
  Handle program = descriptor->getKey("/FontFile2");
  // Same order as descriptor_program_ref: FontFile2 when it is indirect, else FontFile3.
  if (!program.isIndirect()) program = descriptor->getKey("/FontFile3");
  // Read without the raw fallback, so a program whose filters failed gives no map.
  auto bytes = program_bytes(program, false);
  if (!bytes) return std::nullopt;
  return font_program::truetype_cmap_fallback(sources.freetype, *bytes);
}

}  // namespace

std::optional<tounicode::ToUnicodeCMap> type0_fallback_cmap(Handle font, FontMapSources& sources) {
  if (!objects::is_name(font.getKey("/Subtype"), "Type0")) return std::nullopt;
  Handle enc = font.getKey("/Encoding");
  // Only the Identity encodings are handled, where each two-byte code is its CID, so a map keyed
  // by CID can stand for the codes.
  if (!objects::is_name(enc, "Identity-H") && !objects::is_name(enc, "Identity-V")) return std::nullopt;
  auto descendants = deref_array(font.getKey("/DescendantFonts"));
  // Only the first descendant is read; an empty array gives none.
  if (!descendants || descendants->getArrayNItems() == 0) return std::nullopt;
  auto descendant = deref_dict(descendants->getArrayItem(0));
  if (!descendant) return std::nullopt;
  // The program's glyph map wins. It is first remapped through the descendant's CIDToGIDMap list
  // when one exists and the remap succeeds, and is otherwise returned as it is. The CIDSystemInfo
  // map is tried only when the program gives no map at all.
  if (auto by_glyph = descendant_program_map(*descendant, sources)) {
    if (auto list = cid_to_gid_list(*descendant)) {
      if (auto remapped = remap_through_cid_to_gid(*by_glyph, *list)) {
        map_debug("Fallback TrueType CMap repaired with CIDToGIDMap: {} entries", remapped->char_map.size());
        return remapped;
      }
    }
    map_debug("Fallback TrueType CMap (Type0+ToUnicode) char_map={}", by_glyph->char_map.size());
    return by_glyph;
  }
  if (auto predefined = cid_system_info_map(*descendant, sources)) {
    map_debug("Fallback CIDSystemInfo CMap (Type0+ToUnicode) char_map={}", predefined->char_map.size());
    return predefined;
  }
  return std::nullopt;
}

std::optional<tounicode::ToUnicodeCMap> simple_font_program_cmap(Handle font, FontMapSources& sources) {
  Handle subtype = font.getKey("/Subtype");
  // Simple fonts only: the subtype must be a name, and not Type0.
  if (!subtype.isName() || objects::is_name(subtype, "Type0")) return std::nullopt;
  auto descriptor = deref_dict(font.getKey("/FontDescriptor"));
  if (!descriptor || !descriptor_program_ref(*descriptor)) return std::nullopt;
  Handle program = descriptor->getKey("/FontFile2");
  if (!program.isIndirect()) program = descriptor->getKey("/FontFile3");
  auto bytes = program_bytes(program, false);
  if (!bytes) return std::nullopt;
  auto map = font_program::font_program_code_map(sources.freetype, *bytes);
  // A failed program map is passed back as the empty optional.
  if (!map) return map;
  // A code that the font's Differences name shows that glyph, whatever the program's own
  // encoding says of it: a subset program may number its glyphs in an encoding of its own
  // (2, 3, 4, ... in glyph order) that the page's codes never meant, and read through it a
  // ligature named "f_i" at code 2 comes out as the program's first glyph, "A".
  if (auto named = encoding_differences(font)) {
    // Each Differences entry replaces the program's entry for that code, written as UTF-8.
    for (const auto& [code, c] : named->code_to_unicode) {
      std::string text;
      unicode::append_utf8(text, c);
      map->char_map[code] = std::move(text);
    }
  }
  map_debug("Fallback simple font cmap (ToUnicode present) char_map={}", map->char_map.size());
  return map;
}

}  // namespace pagewright::fonts
