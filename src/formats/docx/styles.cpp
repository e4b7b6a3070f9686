/*
 * Reads the styles part into a table of style ids, each with its element and optional basedOn id,
 * plus the document's default bold, italic and strike. WordprocessingML toggle properties are read
 * as three states (unset, on, off) so that callers can tell "not said" from "off".
 * read_run_toggles is the per-run reader; read_docx_styles feeds the table that resolve_run_style
 * later walks through chain_run_toggles to find what a character style contributes. read_decimal
 * is the bounded number parser the table code uses for spans and skipped grid columns.
 */
#include "formats/docx/styles.h"

#include "formats/docx/names.h"
#include "package/xml_query.h"

namespace ondrel::formats::docx {

using package::XmlElement;

// Rejects an empty string, a lone "+", a second sign, a "-" and any non-digit. With max 1000,
// value 100 and next digit 0: (1000-0)/10 = 100, which is not above 100, so 1000 is accepted. With
// digit 1: 999/10 = 99, which is below 100, so 1001 is refused before it can exceed max or wrap.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The property element missing means unset, and present without val means on. Only "0", "off",
// "none" and "false", compared case-sensitively, mean off. Any other value, including "" and
// "False", means on.
OnOff on_off_property(const XmlElement& element, std::string_view local_name) {
  const XmlElement* property = package::child(element, w_ns, local_name);
  if (!property) return OnOff::unset;
  auto val = package::attr(*property, w_ns, "val");
  if (!val) return OnOff::on;
  if (*val == "0" || *val == "off" || *val == "none" || *val == "false") return OnOff::off;
  return OnOff::on;
}

DirectToggles read_run_toggles(const XmlElement& rpr) {
  DirectToggles toggles;
  toggles.bold = on_off_property(rpr, "b");
  toggles.italic = on_off_property(rpr, "i");
  OnOff strike = on_off_property(rpr, "strike");
  OnOff dstrike = on_off_property(rpr, "dstrike");
  // Strike and double strike are folded into one toggle. Either on gives on; both unset gives
  // unset; any other mix (off with off, or off with unset) gives off.
  if (strike == OnOff::on || dstrike == OnOff::on) {
    toggles.strike = OnOff::on;
  } else if (strike == OnOff::unset && dstrike == OnOff::unset) {
    toggles.strike = OnOff::unset;
  } else {
    toggles.strike = OnOff::off;
  }
  return toggles;
}

// Only direct w:style children with a styleId are kept. Each entry stores a pointer to its
// element, so the parsed XML must outlive the result.
DocxStyles read_docx_styles(const XmlElement* root) {
  DocxStyles result;
  if (!root) return result;
  for (const auto& node : root->children) {
    const XmlElement* style = node.element();
    if (!style || style->name != "style" || !style->ns || *style->ns != w_ns) continue;
    auto id = package::attr(*style, w_ns, "styleId");
    if (!id) continue;
    StyleEntry entry{style, std::nullopt};
    if (const XmlElement* based = package::child(*style, w_ns, "basedOn")) {
      if (auto val = package::attr(*based, w_ns, "val")) entry.based_on = std::string(*val);
    }
    // A repeated styleId replaces the earlier entry completely, so the later definition's
    // properties and basedOn win.
    result.styles.insert_or_assign(std::string(*id), std::move(entry));
  }
  const XmlElement* defaults = package::child(*root, w_ns, "docDefaults");
  const XmlElement* rpr_default = defaults ? package::child(*defaults, w_ns, "rPrDefault") : nullptr;
  const XmlElement* rpr = rpr_default ? package::child(*rpr_default, w_ns, "rPr") : nullptr;
  if (rpr) {
    // A default toggle is true only when explicitly on. Unset and off both leave it false.
    result.default_style.bold = on_off_property(*rpr, "b") == OnOff::on;
    result.default_style.italic = on_off_property(*rpr, "i") == OnOff::on;
    result.default_style.strike =
        on_off_property(*rpr, "strike") == OnOff::on || on_off_property(*rpr, "dstrike") == OnOff::on;
  }
  return result;
}

Result<RunToggles> resolve_run_style(const DocxStyles& styles, std::string_view style_id) {
  RunToggles toggles;
  // An error from walking the chain is passed on. Otherwise the accumulated toggles are returned.
  if (auto walked = chain_run_toggles(styles.styles, style_id, toggles); !walked) {
    return std::unexpected(walked.error());
  }
  return toggles;
}

}  // namespace ondrel::formats::docx
