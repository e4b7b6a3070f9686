#pragma once
// Tiny builders of synthetic page content for table tests, and a capture of the log
// records a detector writes (its named rejections). Header-only; tests only.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/synthetic_pages.h"
#include "log/log.h"
#include "types/records.h"

namespace pagewright::testpages {

// A text run at (x, baseline y), `width` wide, set in `size` points.
inline TextItem item(std::string text, float x, float y, float width, float size = 10.0f, uint32_t page = 1) {
  return layout::synthetic::text_item(std::move(text), x, y, width, size, page);
}

// The same run shown inside the marked-content sequence `mcid`.
inline TextItem tagged_item(std::string text, float x, float y, float width, int64_t mcid, float size = 10.0f,
                            uint32_t page = 1) {
  TextItem out = item(std::move(text), x, y, width, size, page);
  out.mcid = mcid;
  return out;
}

// Each item with its position in the list, the form detector steps take items in.
inline std::vector<std::pair<size_t, const TextItem*>> item_pairs(const std::vector<TextItem>& items) {
  std::vector<std::pair<size_t, const TextItem*>> out;
  for (size_t i = 0; i < items.size(); ++i) out.emplace_back(i, &items[i]);
  return out;
}

inline PdfLine hline(float y, float x0, float x1, uint32_t page = 1) { return PdfLine{x0, y, x1, y, page}; }
inline PdfLine vline(float x, float y0, float y1, uint32_t page = 1) { return PdfLine{x, y0, x, y1, page}; }
inline PdfRect rect(float x, float y, float width, float height, uint32_t page = 1) {
  return PdfRect{x, y, width, height, page};
}

// The cell rectangles of a grid whose top-left corner is (x, top): `columns` x `rows`
// cells of cell_width x cell_height, row by row from the top, left to right.
inline std::vector<PdfRect> rect_grid(float x, float top, int columns, int rows, float cell_width, float cell_height,
                                      uint32_t page = 1) {
  std::vector<PdfRect> out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      out.push_back(rect(x + cell_width * static_cast<float>(c), top - cell_height * static_cast<float>(r + 1),
                         cell_width, cell_height, page));
    }
  }
  return out;
}

// The rules of a fully ruled grid: one horizontal line per y edge across the x extent,
// one vertical line per x edge across the y extent.
inline std::vector<PdfLine> line_grid(const std::vector<float>& x_edges, const std::vector<float>& y_edges,
                                      uint32_t page = 1) {
  std::vector<PdfLine> out;
  if (x_edges.empty() || y_edges.empty()) return out;
  for (float y : y_edges) out.push_back(hline(y, x_edges.front(), x_edges.back(), page));
  for (float x : x_edges) out.push_back(vline(x, y_edges.back(), y_edges.front(), page));
  return out;
}

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
};

// Captures every record up to `max_level` while alive; logging is off again afterwards.
class CapturedLog {
 public:
  explicit CapturedLog(log::Level max_level = log::Level::Trace) {
    log::set_sink(
        [this](log::Level level, std::string_view target, std::string_view message) {
          std::lock_guard lock(mutex_);
          records_.push_back({level, std::string(target), std::string(message)});
        },
        max_level);
  }
  ~CapturedLog() { log::set_sink({}, log::Level::Off); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // True when some record's message contains `needle` (and its target is `target`, if given).
  bool contains(std::string_view needle, std::string_view target = {}) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_) {
      if ((target.empty() || r.target == target) && r.message.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  // Every message, one per line, for failure output.
  std::string text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& r : records_) out += r.target + ": " + r.message + "\n";
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace pagewright::testpages
