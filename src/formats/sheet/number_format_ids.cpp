// Number format ids to parsed formats: the workbook's own codes first, then the built-in
// table. East Asian workbooks use ids 27-36 and 50-58 for their localised date and time
// formats without writing the code; they get date or time codes here so such cells show as
// dates rather than serial numbers.

#include <array>
#include <utility>

#include "formats/sheet/workbook.h"
#include "shared/core/log.h"

namespace ondrel::formats::sheet {

namespace {

// Codes shared by several ids below. Letters outside the quotes are date and time parts, and
// quoted text is written literally.
constexpr std::string_view year_month = "yyyy\"年\"m\"月\"";
constexpr std::string_view month_day = "m\"月\"d\"日\"";
constexpr std::string_view full_date = "yyyy\"年\"m\"月\"d\"日\"";
constexpr std::string_view hour_minute = "h\"时\"mm\"分\"";
constexpr std::string_view hour_minute_second = "h\"时\"mm\"分\"ss\"秒\"";
constexpr std::string_view half_day_minute = "AM/PM h\"时\"mm\"分\"";
constexpr std::string_view half_day_second = "AM/PM h\"时\"mm\"分\"ss\"秒\"";

// Holds 45 ids. Ids 5-8, 23-26, 41-44 and anything above 58 have no entry, so without a workbook
// code they resolve to General and a debug message is logged.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 45> builtin_codes{{
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {27, year_month},
    {28, month_day},
    {29, month_day},
    {30, "m-d-yy"},
    {31, full_date},
    {32, hour_minute},
    {33, hour_minute_second},
    {34, half_day_minute},
    {35, half_day_second},
    {36, year_month},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
    {50, year_month},
    {51, month_day},
    {52, year_month},
    {53, month_day},
    {54, month_day},
    {55, half_day_minute},
    {56, half_day_second},
    {57, year_month},
}};

// Linear search over the table. Id 58 is answered before the search because the table has no entry
// for it.
std::optional<std::string_view> builtin_code(std::uint32_t id) {
  if (id == 58) return month_day;
  for (const auto& [builtin_id, code] : builtin_codes) {
    if (builtin_id == id) return code;
  }
  return std::nullopt;
}

}  // namespace

// A code the workbook defines wins, even for id 0. Without one, id 0 is General with no log
// message. A null slot means General, and that is also the result when the code fails to parse.
NumberFormatSlot resolve_number_format(std::uint32_t id, const std::map<std::uint32_t, std::string>& custom) {
  std::string_view code;
  if (auto it = custom.find(id); it != custom.end()) {
    code = it->second;
  } else if (id == 0) {
    return nullptr;
  } else if (auto builtin = builtin_code(id)) {
    code = *builtin;
  } else {
    log::debug(xlsx_log_target, "numFmtId {} has no resolvable code, rendering as General", id);
    return nullptr;
  }
  auto parsed = parse_number_format(code);
  if (!parsed) {
    log::debug(xlsx_log_target, "unsupported number format {:?}, rendering as General", code);
    return nullptr;
  }
  // The parsed format is shared, so every slot that resolves the same id points at one object.
  return std::make_shared<const NumberFormat>(std::move(*parsed));
}

// Memoises by id so that each distinct id is resolved and parsed once. The result lines up index
// for index with format_ids. For example, ids {4, 4, 14} cause two parses, and slots 0 and 1 hold
// the same pointer.
std::vector<NumberFormatSlot> resolve_format_slots(const std::vector<std::uint32_t>& format_ids,
                                                   const std::map<std::uint32_t, std::string>& custom) {
  std::map<std::uint32_t, NumberFormatSlot> resolved;
  std::vector<NumberFormatSlot> slots;
  slots.reserve(format_ids.size());
  for (std::uint32_t id : format_ids) {
    auto it = resolved.find(id);
    if (it == resolved.end()) it = resolved.emplace(id, resolve_number_format(id, custom)).first;
    slots.push_back(it->second);
  }
  return slots;
}

}  // namespace ondrel::formats::sheet
