#include "classify/page_inspection.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace pagewright::classify {

std::string stream_bytes_or_raw(objects::Handle stream, bool* damaged) {
  std::string out;
  // A damaged stream counts with what decoded before the damage, as the extraction reads it;
  // one that decodes to nothing with its undecoded bytes, under the same size cap.
  const objects::StreamRead read = objects::read_stream_until_damage(stream, out, true);
  if (damaged && (read == objects::StreamRead::Damaged || read == objects::StreamRead::FilterFailed)) *damaged = true;
  return out;
}

void scan_image_xobjects(objects::Handle resources, bool& has_image, uint64_t& total_area, bool& large,
                         VisitedSet& visited, const NameSet* drawn) {
  // Forms inside forms are outside data of any depth: an explicit stack, and every
  // object visited once, so shared images count once and cycles end. Each form's resources
  // go with the names its own content draws.
  std::vector<std::pair<objects::Handle, std::optional<NameSet>>> pending;
  pending.emplace_back(resources, drawn ? std::optional<NameSet>(*drawn) : std::nullopt);
  while (!pending.empty()) {
    auto [current, names] = std::move(pending.back());
    pending.pop_back();
    auto xobjects = objects::deref_dict(current.getKey("/XObject"));
    if (!xobjects) continue;
    for (const auto& [name, value] : xobjects->getDictAsMap()) {
      if (names && !names->contains(name.substr(1))) continue;
      auto id = objects::reference_id(value);
      if (!id || visited.contains(*id)) continue;
      visited.insert(*id);
      auto stream = objects::deref_stream(value);
      if (!stream) continue;
      objects::Handle dict = stream->getDict();
      objects::Handle subtype = dict.getKey("/Subtype");
      if (objects::is_name(subtype, "Image")) {
        has_image = true;
        int64_t width = objects::integer(dict.getKey("/Width")).value_or(0);
        if (!dict.hasKey("/Height")) continue;
        int64_t height = objects::integer(dict.getKey("/Height")).value_or(0);
        // Declared sizes are outside data: clamp them so the product cannot overflow,
        // and saturate the sum.
        int64_t w = std::clamp<int64_t>(width, -(int64_t{1} << 31), int64_t{1} << 31);
        int64_t h = std::clamp<int64_t>(height, -(int64_t{1} << 31), int64_t{1} << 31);
        uint64_t area = static_cast<uint64_t>(w * h);
        total_area = area > UINT64_MAX - total_area ? UINT64_MAX : total_area + area;
        if (area >= 500'000) large = true;
      } else if (objects::is_name(subtype, "Form")) {
        auto form_resources = objects::deref_dict(dict.getKey("/Resources"));
        if (!form_resources) continue;
        std::optional<NameSet> form_drawn;
        if (names) {
          ByteSet bytes;
          NameSet fonts;
          form_drawn.emplace();
          scan_content_bytes(stream_bytes_or_raw(*stream), bytes, fonts, &*form_drawn);
        }
        pending.emplace_back(*form_resources, std::move(form_drawn));
      }
    }
  }
}

void collect_font_records(objects::Handle resources, FontRecords& records) {
  auto fonts = objects::deref_dict(resources.getKey("/Font"));
  if (!fonts) return;
  for (const auto& [name, value] : fonts->getDictAsMap()) {
    auto id = objects::reference_id(value);
    if (!id || records.contains(*id)) continue;
    auto dict = objects::deref_dict(value);
    if (!dict) continue;
    FontRecord record;
    record.dictionary = *dict;
    objects::Handle subtype = dict->getKey("/Subtype");
    if (subtype.isName()) record.subtype = subtype.getName().substr(1);
    objects::Handle encoding = dict->getKey("/Encoding");
    if (encoding.isName()) record.encoding = encoding.getName().substr(1);
    record.has_tounicode = dict->hasKey("/ToUnicode");
    records.emplace(*id, std::move(record));
  }
}

}  // namespace pagewright::classify
