/*
 * Builds, for a whole document or for chosen pages, the table that turns font codes into text: one
 * FontCMapEntry per key object, holding a main map and up to two further maps. collect_font_cmaps
 * walks each selected page's fonts and, through the /Resources of the page and its ancestors, the
 * fonts of every Form XObject reachable from them. build_font_cmap runs four passes over each font
 * set in a fixed order. Each pass skips keys already present, so the first font or pass to claim a
 * key (a ToUnicode stream, a font program, a descendant font or an encoding key) decides that
 * entry. One FontMapSources is passed down through every call.
 */
#include <set>

#include "extractor/fonts/loading.h"
#include "extractor/fonts/map_log.h"
#include "loader/limits.h"
#include "tounicode/parser.h"

namespace pagewright::fonts {

using objects::deref_array;
using objects::deref_dict;
using tounicode::FontCMapEntry;
using tounicode::ToUnicodeCMap;

namespace {

// A ToUnicode map that gives text for fewer codes than this is too sparse to trust over a map
// built from the font's own data. Codes, not entries: six ranges over the letters and digits
// are a whole alphabet.
constexpr size_t kSparseEntries = 10;

// Tries the builders in the listed order and returns the first map any of them yields, so the list
// order is the preference; font_own_map, for instance, takes the encoding's composed map over a
// program's map.
std::optional<ToUnicodeCMap> first_of(std::initializer_list<std::optional<ToUnicodeCMap> (*)(Handle, FontMapSources&)>
                                          builders,
                                      Handle font, FontMapSources& sources) {
  for (auto build : builders) {
    if (auto map = build(font, sources)) return map;
  }
  return std::nullopt;
}

// Places the maps by preference: main first, then the optional second and third.
FontCMapEntry entry_of(ToUnicodeCMap main, std::optional<ToUnicodeCMap> second = std::nullopt,
                       std::optional<ToUnicodeCMap> third = std::nullopt) {
  return FontCMapEntry{std::move(main), std::move(second), std::move(third)};
}

// The font's own map, for the codes its ToUnicode map leaves out.
std::optional<ToUnicodeCMap> font_own_map(Handle font, FontMapSources& sources) {
  return first_of({encoding_ucs2_map, type0_fallback_cmap, simple_font_program_cmap}, font, sources);
}

// Stream bytes, decoded when the filters allow, decoded up to the damage when they fail
// partway (`damaged`), else raw.
std::optional<std::string> tounicode_bytes(Handle stream, bool& damaged) {
  std::string bytes;
  const objects::StreamRead read = objects::read_stream_until_damage(stream, bytes, true);
  // A stream over the read cap skips the font entirely, while a damaged one still yields the bytes
  // read before the damage.
  if (read == objects::StreamRead::OverCap) return std::nullopt;
  damaged = read == objects::StreamRead::Damaged;
  return bytes;
}

// Fonts with a ToUnicode stream given by reference.
void tounicode_pass(const FontMap& fonts, tounicode::FontCMaps& out, FontMapSources& sources) {
  for (auto [key, font] : fonts) {
    try {
      Handle tu = font.getKey("/ToUnicode");
      // Entries are keyed by the stream's object number, so a direct ToUnicode stream gets none,
      // and fonts sharing one stream all share the entry built for the first of them.
      auto ref = objects::reference_id(tu);
      if (!ref || out.contains(ref->number)) continue;
      auto stream = objects::deref_stream(tu);
      if (!stream) continue;
      bool damaged = false;
      auto bytes = tounicode_bytes(*stream, damaged);
      if (!bytes) continue;
      const uint32_t n = ref->number;
      if (damaged) {
        // Damaged bytes go through damaged_tounicode_cmap, which combines what did parse with the
        // font's own map.
        if (auto entry = damaged_tounicode_cmap(*bytes, font, n, sources)) out.emplace(n, std::move(*entry));
        continue;
      }
      auto parsed = tounicode::parse_tounicode_cmap(*bytes);
      if (!parsed) {
        // On a parse failure the encoding's composed map is not tried; only the Type0 and
        // simple-program fallbacks are, and the result stands alone.
        auto fallback = first_of({type0_fallback_cmap, simple_font_program_cmap}, font, sources);
        if (!fallback) continue;
        map_debug("ToUnicode CMap obj={} parse failed; using fallback (entries={})", n, fallback->char_map.size());
        out.emplace(n, entry_of(std::move(*fallback)));
        continue;
      }
      map_debug("CMap obj={:<6} code_byte_length={} char_map={} ranges={}", n, parsed->code_byte_length,
                parsed->char_map.size(), parsed->ranges.size());
      // The proposal is a sequential CID remap offered when the font suggests the codes are a
      // subset's glyph order; it is often nullopt.
      auto alternative = repair_subset_gids(*parsed, font, n);
      // Codes, not entries, are counted: one range over 26 codes counts 26.
      size_t size = parsed->covered_codes();
      if (size >= kSparseEntries) {
        // Dense enough: the ToUnicode map stays main, the subset proposal goes second and the
        // encoding's composed map third, and either of the last two may be empty.
        out.emplace(n, entry_of(std::move(*parsed), std::move(alternative), encoding_ucs2_map(font, sources)));
        continue;
      }
      // Sparse: here the simple-program map is tried before the Type0 fallback. Example: 9 codes
      // on a UniGB-UCS2-H font of GB1 end with the composed GB1 map as main and the 9-code map
      // second, and the proposal is dropped.
      auto fallback = first_of({encoding_ucs2_map, simple_font_program_cmap, type0_fallback_cmap}, font, sources);
      if (fallback) {
        map_debug("ToUnicode CMap obj={} too sparse ({} entries); using fallback", n, size);
        out.emplace(n, entry_of(std::move(*fallback), std::move(*parsed)));
      } else {
        // With no fallback, the sparse map is still used rather than leaving the stream unmapped.
        out.emplace(n, entry_of(std::move(*parsed), std::move(alternative)));
      }
    } catch (const std::exception&) {
    }
  }
}

// True only for the names /Identity-H and /Identity-V; a string with the same text gives false.
bool is_identity_name(Handle h) {
  if (!h.isName()) return false;
  std::string name = h.getName();
  return name == "/Identity-H" || name == "/Identity-V";
}

// Type0 fonts with an Identity encoding and no ToUnicode.
void identity_pass(const FontMap& fonts, tounicode::FontCMaps& out, FontMapSources& sources) {
  for (auto [key, font] : fonts) {
    try {
      // Any /ToUnicode key excludes the font, even one that tounicode_pass could not use.
      if (font.hasKey("/ToUnicode") || !is_identity_name(font.getKey("/Encoding"))) continue;
      auto descendants = deref_array(font.getKey("/DescendantFonts"));
      if (!descendants || descendants->getArrayNItems() == 0) continue;
      // Only the first descendant is read.
      Handle first = descendants->getArrayItem(0);
      auto descendant = deref_dict(first);
      if (!descendant) continue;
      std::optional<objects::ObjId> program;
      if (auto descriptor = deref_dict(descendant->getKey("/FontDescriptor"))) program = descriptor_program_ref(*descriptor);
      // The key is the program's object number when the descriptor names a program, else the
      // descendant's reference number; a direct descendant with no program gets key 0 and is
      // skipped.
      uint32_t key_number = 0;
      if (program) key_number = program->number;
      else if (auto id = objects::reference_id(first)) key_number = id->number;
      if (key_number == 0 || out.contains(key_number)) continue;
      if (program) {
        auto descriptor = deref_dict(descendant->getKey("/FontDescriptor"));
        Handle stream = descriptor->getKey("/FontFile2");
        // /FontFile2 is used when it is a reference, otherwise /FontFile3.
        if (!stream.isIndirect()) stream = descriptor->getKey("/FontFile3");
        if (auto bytes = program_bytes(stream, true)) {
          // When the program gives no map, the collection and W checks below still run under the
          // same key.
          if (auto map = font_program::truetype_cmap_fallback(sources.freetype, *bytes)) {
            map_debug("TrueType CMap obj={:<6} (embedded font) char_map={}", key_number, map->char_map.size());
            out.emplace(key_number, entry_of(std::move(*map)));
            continue;
          }
        }
      }
      if (auto map = cid_system_info_map(*descendant, sources)) {
        map_debug("Predefined CMap obj={:<6} (CIDSystemInfo) char_map={}", key_number, map->char_map.size());
        out.emplace(key_number, entry_of(std::move(*map)));
      } else if (w_cids_look_like_unicode(*descendant)) {
        map_debug("Identity-H font obj={}: W array CIDs look like Unicode — using passthrough", key_number);
        ToUnicodeCMap passthrough;
        // Passthrough: two-byte codes are read as the text's own code points, with no table.
        passthrough.passthrough = true;
        passthrough.code_byte_length = 2;
        out.emplace(key_number, entry_of(std::move(passthrough)));
      } else {
        map_debug("Identity-H font obj={}: no decoding possible (stripped cmap, GID-based CIDs)", key_number);
      }
    } catch (const std::exception&) {
    }
  }
}

// Simple fonts with an embedded program and neither ToUnicode nor Encoding.
void simple_program_pass(const FontMap& fonts, tounicode::FontCMaps& out, FontMapSources& sources) {
  for (auto [key, font] : fonts) {
    try {
      if (font.hasKey("/ToUnicode")) continue;
      Handle enc = font.getKey("/Encoding");
      // An Encoding given as a reference, name or dictionary excludes the font; only a missing or
      // otherwise-typed entry lets it through.
      if (enc.isIndirect() || enc.isName() || enc.isDictionary()) continue;
      Handle subtype = font.getKey("/Subtype");
      // A missing or non-name subtype excludes the font, as does Type0, which the identity and
      // encoding passes handle.
      if (!subtype.isName() || objects::is_name(subtype, "Type0")) continue;
      auto descriptor = deref_dict(font.getKey("/FontDescriptor"));
      if (!descriptor) continue;
      auto program = descriptor_program_ref(*descriptor);
      // A program already keyed by identity_pass for a Type0 font is not read again here.
      if (!program || out.contains(program->number)) continue;
      Handle stream = descriptor->getKey("/FontFile2");
      if (!stream.isIndirect()) stream = descriptor->getKey("/FontFile3");
      auto bytes = program_bytes(stream, false);
      if (!bytes) continue;
      if (auto map = font_program::font_program_code_map(sources.freetype, *bytes)) {
        map_debug("Simple font cmap obj={:<6} (embedded font) char_map={}", program->number, map->char_map.size());
        out.emplace(program->number, entry_of(std::move(*map)));
      }
    } catch (const std::exception&) {
    }
  }
}

// Type0 fonts without ToUnicode whose encoding is a CMap other than the identity (a
// predefined one such as GBK-EUC-H, or an embedded one): codes through the CMap to CIDs,
// CIDs through the character collection to text.
void encoding_cmap_pass(const FontMap& fonts, tounicode::FontCMaps& out, FontMapSources& sources) {
  for (auto [key, font] : fonts) {
    try {
      // Fonts for which encoding_map_key gives no key are skipped.
      auto key_number = encoding_map_key(font);
      if (!key_number || out.contains(*key_number)) continue;
      if (auto map = encoding_ucs2_map(font, sources)) {
        map_debug("Encoding CMap obj={:<6} (character collection) char_map={}", *key_number, map->char_map.size());
        out.emplace(*key_number, entry_of(std::move(*map)));
      }
    } catch (const std::exception&) {
    }
  }
}

// The order sets precedence on shared keys: a later pass never replaces an entry an earlier one
// filled.
void build_font_cmap(const FontMap& fonts, tounicode::FontCMaps& out, FontMapSources& sources) {
  tounicode_pass(fonts, out, sources);
  identity_pass(fonts, out, sources);
  simple_program_pass(fonts, out, sources);
  encoding_cmap_pass(fonts, out, sources);
}

// Fonts of the forms reachable from one resources dictionary. An explicit stack and the
// visited set bound the walk, whatever the nesting or cycles of the forms.
void collect_xobject_font_cmaps(Handle resources, tounicode::FontCMaps& out, std::set<objects::ObjId>& visited,
                                FontMapSources& sources) {
  std::vector<Handle> stack{resources};
  while (!stack.empty()) {
    Handle res = stack.back();
    stack.pop_back();
    auto xobjects = deref_dict(res.getKey("/XObject"));
    if (!xobjects) continue;
    std::vector<Handle> nested;
    for (const auto& [name, value] : xobjects->getDictAsMap()) {
      auto id = objects::reference_id(value);
      // A form is marked visited before its subtype is checked, and only referenced XObjects
      // count, so each object is taken at most once per walk and cycles end.
      if (!id || !visited.insert(*id).second) continue;
      auto stream = objects::deref_stream(value);
      if (!stream || !objects::is_name(stream->getDict().getKey("/Subtype"), "Form")) continue;
      auto form_resources = deref_dict(stream->getDict().getKey("/Resources"));
      if (!form_resources) continue;
      // Each form's fonts go into out before its own XObjects are walked.
      build_font_cmap(objects::resource_fonts(*form_resources), out, sources);
      nested.push_back(*form_resources);
    }
    // Depth first, in dictionary order.
    stack.insert(stack.end(), nested.rbegin(), nested.rend());
  }
}

}  // namespace

std::optional<FontCMapEntry> damaged_tounicode_cmap(std::string_view bytes, Handle font, uint32_t object_number,
                                                    FontMapSources& sources) {
  auto parsed = tounicode::parse_tounicode_cmap(bytes);
  auto own = font_own_map(font, sources);
  map_debug("ToUnicode CMap obj={} damaged: {} codes read before the damage, the font's own map for the rest ({})",
            object_number, parsed ? parsed->covered_codes() : 0, own ? own->covered_codes() : 0);
  // With neither map the result is nullopt; with only one of them, that map stands alone.
  if (!parsed) return own ? std::optional(entry_of(std::move(*own))) : std::nullopt;
  if (!own) return entry_of(std::move(*parsed));
  // Codes of another length than the map's: the font's own map decides, the damaged one second.
  if (parsed->code_byte_length != own->code_byte_length) return entry_of(std::move(*own), std::move(*parsed));
  // Same code length: one map merged by with_fallback, the damaged map's codes combined with the
  // font's own.
  return entry_of(tounicode::with_fallback(std::move(*parsed), *own));
}

std::optional<FontCMapEntry> build_tounicode_cmap(std::string_view bytes, Handle font, uint32_t object_number,
                                                  FontMapSources& sources) {
  auto parsed = tounicode::parse_tounicode_cmap(bytes);
  if (!parsed) {
    // As in tounicode_pass, a parse failure skips the encoding's composed map.
    auto fallback = first_of({type0_fallback_cmap, simple_font_program_cmap}, font, sources);
    if (!fallback) return std::nullopt;
    map_debug("ToUnicode CMap obj={} parse failed; using fallback (entries={})", object_number,
              fallback->char_map.size());
    return entry_of(std::move(*fallback));
  }
  auto alternative = repair_subset_gids(*parsed, font, object_number);
  // font_own_map tries the encoding's map, then the Type0 fallback, then the simple program.
  auto fallback = font_own_map(font, sources);
  const size_t n = parsed->covered_codes();
  // Below ten covered codes a fallback takes the main place and the parsed map drops to second;
  // the subset proposal is dropped.
  if (n < kSparseEntries) {
    if (fallback) {
      map_debug("ToUnicode CMap obj={} too sparse ({} entries); using fallback", object_number, n);
      return entry_of(std::move(*fallback), std::move(*parsed));
    }
    return entry_of(std::move(*parsed), std::move(alternative));
  }
  // Example: 200 codes on an Identity-H Japan1 font whose W lists only CID 1 give a proposal, and
  // the Japan1 map covers more codes, so it goes second and the proposal third.
  if (alternative && fallback && fallback->covered_codes() > n) {
    map_debug("ToUnicode CMap obj={}: TrueType fallback ({} entries) > primary ({}); promoting over sequential remap",
              object_number, fallback->size(), n);
    return entry_of(std::move(*parsed), std::move(fallback), std::move(alternative));
  }
  // Otherwise the proposal is second and the own map third; either may be empty.
  return entry_of(std::move(*parsed), std::move(alternative), std::move(fallback));
}

// A fresh FontMapSources per call, so nothing it loads is kept after this document.
tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc) {
  FontMapSources sources;
  return collect_font_cmaps(doc, sources);
}

tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc, FontMapSources& sources) {
  return collect_font_cmaps(doc, std::nullopt, sources);
}

tounicode::FontCMaps collect_font_cmaps(PdfDocument& doc, const std::optional<std::set<uint32_t>>& page_set,
                                        FontMapSources& sources) {
  tounicode::FontCMaps out;
  const auto& pages = objects::pages(doc);
  for (size_t index = 0; index < pages.size(); ++index) {
    // page_set holds 1-based page numbers: index 0 is page 1. Without a set every page is walked.
    if (page_set && !page_set->contains(static_cast<uint32_t>(index + 1))) continue;
    const Handle& page = pages[index];
    try {
      build_font_cmap(objects::page_fonts(page), out, sources);
      // visited is per page, so a form shared by two pages is walked again, although its keys are
      // then already present.
      std::set<objects::ObjId> visited;
      Handle node = page;
      // Climbs from the page through /Parent, visiting at most max_parent_depth + 1 nodes, so
      // forms in inherited resources are found. It stops at the first node without a dictionary
      // parent.
      for (int depth = 0; depth <= limits::max_parent_depth && node.isDictionary(); ++depth) {
        if (auto res = deref_dict(node.getKey("/Resources"))) collect_xobject_font_cmaps(*res, out, visited, sources);
        auto parent = deref_dict(node.getKey("/Parent"));
        if (!parent) break;
        node = *parent;
      }
    } catch (const std::exception&) {
    }
  }
  return out;
}

}  // namespace pagewright::fonts
