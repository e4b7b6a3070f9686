#pragma once
// Binary CMap files: the predefined CMaps (character collections' UCS2 maps, named
// encoding CMaps, usecmap parents), read at run time from a folder of "<name>.bcmap" files.

#include <bitset>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tounicode/cmap.h"

namespace pagewright::tounicode {

// Character code to CID.
struct CidCMap {
  std::unordered_map<uint16_t, uint16_t> map;
  uint8_t code_byte_length = 1;
  bool is_identity = false;  // only the Identity-H/V mapping, which has an empty map
  // Codes mapped as single bytes, and first bytes of codes mapped as two bytes: a CMap with
  // both (GBK-EUC-H: ASCII alone, ideographs in pairs) has codes of both lengths.
  std::bitset<256> one_byte_codes;
  std::bitset<256> lead_bytes;
  bool mixed_widths() const { return one_byte_codes.any() && lead_bytes.any(); }
  // Notes the width of a mapped code.
  void note_code(uint32_t code, size_t width) {
    if (width == 1) one_byte_codes.set(code & 0xFF);
    else if (width == 2) lead_bytes.set((code >> 8) & 0xFF);
  }
};

// The whole named file from the binary CMap folder (bcmap_folder.h), or none.
std::optional<std::string> find_bcmap_file(std::string_view file_name);
// A ToUnicode map from a binary CMap (code_byte_length left 0); its usecmap parent, when
// loadable, merged under it.
std::expected<ToUnicodeCMap, std::string> read_bcmap(std::string_view bytes);
// Code-to-CID map of the named file (without extension), parents merged.
std::optional<CidCMap> read_cid_bcmap(std::string_view name);
// Destination bytes: odd length Latin-1, even length UTF-16BE units (surrogates dropped).
std::optional<std::string> decode_bcmap_destination(std::string_view bytes);

// The parent of a `usecmap`, looked up among the binary CMap files (only names ending in
// "UCS2"); none when missing, empty or unreadable.
std::optional<ToUnicodeCMap> load_usecmap_bcmap(std::string_view name);
// The child's entries over the parent's; ranges appended and re-sorted.
ToUnicodeCMap merge_usecmap(ToUnicodeCMap parent, const ToUnicodeCMap& child);

}  // namespace pagewright::tounicode
