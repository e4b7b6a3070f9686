/*
 * Maps each Limit to the name reported in ResourceLimit messages and debug strings.
 */
#include "shared/core/limits.h"

namespace ondrel {

std::string_view limit_name(Limit limit) {
  switch (limit) {
    case Limit::max_entry_count: return "max_entry_count";
    case Limit::max_entry_bytes: return "max_entry_bytes";
    case Limit::max_total_bytes: return "max_total_bytes";
    case Limit::max_xml_depth: return "max_xml_depth";
    case Limit::max_xml_nodes: return "max_xml_nodes";
    case Limit::max_asset_total_bytes: return "max_asset_total_bytes";
    case Limit::max_expansion: return "max_expansion";
    case Limit::max_expansion_text_bytes: return "max_expansion_text_bytes";
    case Limit::max_grid_slots: return "max_grid_slots";
    case Limit::max_records: return "max_records";
    case Limit::max_record_depth: return "max_record_depth";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; the switch
  // has a case for each of the eleven named limits.
  return "unknown_limit";
}

}  // namespace ondrel
