/*
 * Decides whether a page has a band of two-column text tied to its images and, if so, cuts its
 * runs into reading-order regions around that band. detect_image_flow measures the page from its
 * runs and image boxes. When two columns were detected with a near-central split, it tries the
 * paired-image test; otherwise, or if that fails, it tries the single full-width image test. The
 * paired test looks for a stack of wide images beside columns of uneven length, and the full-width
 * test looks for rows under one near-square image that share a gutter. build_region_nodes then
 * moves each run above, beside or below the band.
 */
#include "layout/reading_order.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/layout_log.h"
#include "types/numeric.h"
#include "layout/text_measure.h"
#include "unicode/chars.h"

namespace pagewright::layout {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Edges sorted whatever corner order the box gives, with size and centre alongside.
struct Shape {
  float left, right, bottom, top, width, height, centre_x, centre_y;
};

Shape shape_of(const CornerBox& b) {
  return {std::min(b.x0, b.x1),    std::max(b.x0, b.x1),    std::min(b.y0, b.y1),      std::max(b.y0, b.y1),
          std::fabs(b.x1 - b.x0),  std::fabs(b.y1 - b.y0),  (b.x0 + b.x1) * 0.5f,      (b.y0 + b.y1) * 0.5f};
}

// Renders boxes as [(x0, y0, x1, y1), ...] with one decimal, for the debug logs.
std::string boxes_text(std::span<const CornerBox> boxes) {
  std::string out = "[";
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("({:.1f}, {:.1f}, {:.1f}, {:.1f})", boxes[i].x0, boxes[i].y0, boxes[i].x1, boxes[i].y1);
  }
  return out + "]";
}

// The least baseline at or below `top` of an item that does not cross the split.
float lowest_clear_baseline(ItemRefs items, float top, float split_x) {
  // Only runs wholly left of the split (right edge ≤ split) or wholly right of it (start ≥ split)
  // count; the result stays infinite when none does, and the caller treats that as failure.
  float lowest = kInf;
  for (const TextItem* item : items) {
    if (item->y <= top && (item->x >= split_x || right_edge(*item) <= split_x)) lowest = std::min(lowest, item->y);
  }
  return lowest;
}

enum class Side { Left, Right };

// Distinct baselines on one side of the split, merging those within 3 of the last kept one.
size_t count_side_lines(ItemRefs items, float top, float split_x, Side side) {
  std::vector<float> ys;
  for (const TextItem* item : items) {
    // NaN baselines fail this test and are dropped.
    if (!(item->y <= top)) continue;
    float c = centre_x(*item);
    if (side == Side::Left ? c < split_x : c >= split_x) ys.push_back(item->y);
  }
  std::sort(ys.begin(), ys.end(), total_less);
  size_t count = 0;
  float last = 0;
  for (float y : ys) {
    // Merging compares against the first baseline of each group, so 100, 102, 104, 110 count as 3
    // lines: 102 merges, while 104 is 4 past 100.
    if (count == 0 || y - last > 3.0f) {
      ++count;
      last = y;
    }
  }
  return count;
}

// Runs sharing a baseline; sum_y keeps the running mean that each new run is compared against.
struct Row {
  std::vector<const TextItem*> items;
  float sum_y = 0;
  float mean_y = 0;
};

struct SplitAt {
  float split_x;
  float value;  // the gap for a gutter, the row's mean y for a row
};

// A gap between neighbours in an x-sorted row is a gutter when it is at least 8 wide and its
// midpoint lies in [low, high]. The row's runs on each side of it, by centre, must also both read
// as prose. A NaN gap fails the first test.
std::optional<SplitAt> gutter_split(const TextItem& left_item, const TextItem& right_item, const Row& row,
                                    float low, float high) {
  float left_end = right_edge(left_item);
  float gap = right_item.x - left_end;
  if (!(gap >= 8.0f)) return std::nullopt;
  float split = (left_end + right_item.x) * 0.5f;
  if (!(split >= low && split <= high)) return std::nullopt;
  std::vector<const TextItem*> left_part, right_part;
  for (const TextItem* item : row.items) (centre_x(*item) < split ? left_part : right_part).push_back(item);
  if (looks_like_prose(left_part) && looks_like_prose(right_part)) return SplitAt{split, gap};
  return std::nullopt;
}

// Keeps the widest gutter, ties going to the later gap, and returns it with the row's mean
// baseline in place of the gap; a page 0..600 allows splits in 150..450.
std::optional<SplitAt> row_split(const Row& row, float page_left, float page_right) {
  if (row.items.size() < 2) return std::nullopt;
  float low = page_left + 0.25f * (page_right - page_left);
  float high = page_left + 0.75f * (page_right - page_left);
  std::optional<SplitAt> widest;
  for (size_t k = 0; k + 1 < row.items.size(); ++k) {
    auto found = gutter_split(*row.items[k], *row.items[k + 1], row, low, high);
    if (found && (!widest || found->value >= widest->value)) widest = found;
  }
  if (!widest) return std::nullopt;
  return SplitAt{widest->split_x, row.mean_y};
}

struct PageExtent {
  float left, right, width;
};

std::optional<ImageFlowBand> paired_image_flow(ItemRefs items, std::span<const CornerBox> images,
                                               const PageExtent& page, float split_x) {
  std::vector<CornerBox> qualifying;
  std::vector<Shape> wide;
  for (const CornerBox& box : images) {
    Shape s = shape_of(box);
    // An image qualifies when it lies wholly on one side of the split and is at least 60 by 40;
    // wide ones also span 35% of the page width.
    if ((split_x >= s.right || split_x <= s.left) && s.width >= 60.0f && s.height >= 40.0f) {
      qualifying.push_back(box);
      if (s.width >= 0.35f * page.width) wide.push_back(s);
    }
  }
  // Wide images are a subset of qualifying ones, so three wide images imply three qualifying.
  if (qualifying.size() < 3 || wide.size() < 3) return std::nullopt;
  bool left_image = false, right_image = false;
  for (const CornerBox& box : qualifying) {
    (shape_of(box).centre_x < split_x ? left_image : right_image) = true;
  }
  if (!left_image || !right_image) return std::nullopt;

  bool stacked = false;
  // Stacked means two wide images on the same side with centres at least half the smaller height
  // apart. Their vertical gap, 0 when they overlap, must be at most half the larger height.
  for (size_t i = 0; i < wide.size() && !stacked; ++i) {
    for (size_t j = i + 1; j < wide.size() && !stacked; ++j) {
      const Shape& a = wide[i];
      const Shape& b = wide[j];
      if ((a.centre_x < split_x) != (b.centre_x < split_x)) continue;
      if (!(std::fabs(a.centre_y - b.centre_y) >= 0.5f * std::min(a.height, b.height))) continue;
      float gap = b.bottom > a.top ? b.bottom - a.top : (a.bottom > b.top ? a.bottom - b.top : 0.0f);
      stacked = gap <= 0.5f * std::max(a.height, b.height);
    }
  }
  if (!stacked) return std::nullopt;
  float top = -kInf, bottom = kInf;
  for (const Shape& s : wide) {
    top = std::max(top, s.top);
    bottom = std::min(bottom, s.bottom);
  }
  // The wide images together must span a height of at least 45% of the page width: 225 for a
  // 500-wide page.
  if (!(top - bottom >= 0.45f * page.width)) return std::nullopt;

  float band_top = -kInf;
  for (const CornerBox& box : qualifying) band_top = std::max(band_top, shape_of(box).top);
  // The band reaches 3 above the highest image top and 3 below the lowest baseline under it that
  // does not cross the split.
  band_top += 3.0f;
  float band_bottom = lowest_clear_baseline(items, band_top, split_x) - 3.0f;
  if (!std::isfinite(band_bottom)) return std::nullopt;
  size_t left_lines = count_side_lines(items, band_top, split_x, Side::Left);
  size_t right_lines = count_side_lines(items, band_top, split_x, Side::Right);
  // Each side needs 5 lines, and the shorter side must have under 55% of the longer's lines: 6 and
  // 12 give 0.5 and pass, 8 and 10 give 0.8 and fail.
  if (left_lines < 5 || right_lines < 5) return std::nullopt;
  if (!(static_cast<float>(std::min(left_lines, right_lines)) / static_cast<float>(std::max(left_lines, right_lines)) <
        0.55f)) {
    return std::nullopt;
  }
  log_at(log::Level::Debug, kReadingOrderTarget,
         "page {}: paired-image flow qualifying_images={} rows={}/{} split={:.1f} page=[{:.1f}..{:.1f}] "
         "y=[{:.1f}..{:.1f}] images={}",
         items.front()->page, qualifying.size(), left_lines, right_lines, split_x, page.left, page.right,
         band_bottom, band_top, boxes_text(qualifying));
  return ImageFlowBand{split_x, band_bottom, band_top};
}

std::optional<ImageFlowBand> full_width_image_flow(ItemRefs items, std::span<const CornerBox> images,
                                                   const PageExtent& page) {
  // Exactly one image at least 65% of the page wide and 60 tall may stand. It must also be 85%
  // wide and near square, its height 0.85 to 1.2 times its width.
  std::vector<CornerBox> candidates;
  for (const CornerBox& box : images) {
    Shape s = shape_of(box);
    if (s.width >= 0.65f * page.width && s.height >= 60.0f) candidates.push_back(box);
  }
  if (candidates.size() != 1) return std::nullopt;
  Shape image = shape_of(candidates[0]);
  if (!(image.width >= 0.85f * page.width && image.height >= 0.85f * image.width &&
        image.height <= 1.2f * image.width)) {
    return std::nullopt;
  }
  float image_bottom = image.bottom;
  if (!std::isfinite(image_bottom)) return std::nullopt;

  std::vector<const TextItem*> below;
  for (const TextItem* item : items) {
    // Runs in the 220 units under the image bottom, sorted top down so rows form in order.
    if (image_bottom - 220.0f <= item->y && item->y < image_bottom) below.push_back(item);
  }
  std::stable_sort(below.begin(), below.end(),
                   [](const TextItem* a, const TextItem* b) { return total_greater(a->y, b->y); });
  std::vector<Row> rows;
  for (const TextItem* item : below) {
    // A run joins the current row when within 3 of its running mean; otherwise it opens a new row.
    if (!rows.empty() && std::fabs(rows.back().mean_y - item->y) <= 3.0f) {
      Row& row = rows.back();
      row.items.push_back(item);
      row.sum_y += item->y;
      row.mean_y = row.sum_y / static_cast<float>(row.items.size());
    } else {
      rows.push_back(Row{{item}, item->y, item->y});
    }
  }
  for (Row& row : rows) {
    // x order lets gutter_split look only at neighbouring runs.
    std::stable_sort(row.items.begin(), row.items.end(),
                     [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  }

  std::vector<SplitAt> splits;
  for (const Row& row : rows) {
    if (auto found = row_split(row, page.left, page.right)) splits.push_back(*found);
  }
  if (splits.size() < 4) return std::nullopt;

  struct Cluster {
    float sum = 0;
    float mean = 0;
    std::vector<float> row_ys;
  };
  std::vector<Cluster> clusters;
  // A split joins the first cluster whose running mean is within 20, else starts a new one; value
  // here is the row's mean baseline.
  for (const SplitAt& s : splits) {
    auto home = std::find_if(clusters.begin(), clusters.end(),
                             [&](const Cluster& c) { return std::fabs(c.mean - s.split_x) <= 20.0f; });
    if (home == clusters.end()) {
      clusters.push_back(Cluster{s.split_x, s.split_x, {s.value}});
    } else {
      home->row_ys.push_back(s.value);
      home->sum += s.split_x;
      home->mean = home->sum / static_cast<float>(home->row_ys.size());
    }
  }
  // At least four splits exist, so clusters[0] is valid; the largest cluster wins, ties going to
  // the later one.
  const Cluster* best = &clusters[0];
  for (const Cluster& c : clusters) {
    if (c.row_ys.size() >= best->row_ys.size()) best = &c;
  }
  if (best->row_ys.size() < 4) return std::nullopt;
  // The band spans the cluster's rows plus 3 each side. Its top must lie 60 to 120 under the image
  // and its height be at most 130; image bottom 500 with rows 420..384 gives top 423 (distance 77)
  // and height 42.
  float band_top = *std::max_element(best->row_ys.begin(), best->row_ys.end()) + 3.0f;
  float distance = image_bottom - band_top;
  if (!(distance >= 60.0f && distance <= 120.0f)) return std::nullopt;
  float band_bottom = *std::min_element(best->row_ys.begin(), best->row_ys.end()) - 3.0f;
  if (!(band_top - band_bottom <= 130.0f)) return std::nullopt;
  log_at(log::Level::Debug, kReadingOrderTarget,
         "page {}: full-width image flow images={} aligned_rows={} split={:.1f} page=[{:.1f}..{:.1f}] "
         "image_bottom={:.1f} y=[{:.1f}..{:.1f}] full_width={}",
         items.front()->page, images.size(), best->row_ys.size(), best->mean, page.left, page.right, image_bottom,
         band_bottom, band_top, boxes_text(candidates));
  return ImageFlowBand{best->mean, band_bottom, band_top};
}

}  // namespace

std::string_view region_kind_name(RegionKind kind) {
  return kind == RegionKind::FullWidth ? "FullWidth" : "Column";
}

// Totals over all runs: at least 10 letters, plus either 3 words or 10 wide-script characters; one
// long word alone fails.
bool looks_like_prose(ItemRefs items) {
  WordLetterCount total;
  for (const TextItem* item : items) {
    WordLetterCount c = count_words_letters(trimmed(item->text));
    total.words += c.words;
    total.letters += c.letters;
    total.wide_script += c.wide_script;
  }
  return total.letters >= 10 && (total.words >= 3 || total.wide_script >= 10);
}

std::optional<ImageFlowBand> detect_image_flow(std::span<const TextItem> items, std::span<const CornerBox> images,
                                               bool two_columns, float split_x) {
  // The pointers refer into the caller's span and live only for this call; the returned band holds
  // none.
  std::vector<const TextItem*> refs;
  refs.reserve(items.size());
  for (const TextItem& item : items) refs.push_back(&item);
  return detect_image_flow(ItemRefs(refs), images, two_columns, split_x);
}

std::optional<ImageFlowBand> detect_image_flow(ItemRefs items, std::span<const CornerBox> images,
                                               bool two_columns, float split_x) {
  if (items.empty() || images.empty()) return std::nullopt;
  PageExtent page{kInf, -kInf, 0};
  // The extent covers every run from x to right edge and every image's edges.
  for (const TextItem* item : items) {
    page.left = std::min(page.left, item->x);
    page.right = std::max(page.right, right_edge(*item));
  }
  for (const CornerBox& box : images) {
    Shape s = shape_of(box);
    page.left = std::min(page.left, s.left);
    page.right = std::max(page.right, s.right);
  }
  // Rejects an empty or inverted extent, and NaN coordinates.
  if (!std::isfinite(page.left) || !std::isfinite(page.right) || !(page.left < page.right)) return std::nullopt;
  page.width = page.right - page.left;

  // The paired test runs only when the split lies in the middle fifth of the extent, 250..350 for
  // 50..550. When it fails, the full-width test runs instead.
  if (two_columns && page.left + 0.4f * page.width <= split_x && split_x <= page.left + 0.6f * page.width) {
    if (auto band = paired_image_flow(items, images, page, split_x)) return band;
  }
  return full_width_image_flow(items, images, page);
}

std::vector<RegionNode> build_region_nodes(std::vector<TextItem> items, const ImageFlowBand& band) {
  std::vector<TextItem> above, left, right, below;
  for (TextItem& item : items) {
    // Baseline is tested before side, so runs above or below the band never join a column; inside
    // it, the centre picks the side.
    if (item.y > band.y_top) {
      above.push_back(std::move(item));
    } else if (item.y < band.y_bottom) {
      below.push_back(std::move(item));
    } else if (centre_x(item) < band.split_x) {
      left.push_back(std::move(item));
    } else {
      right.push_back(std::move(item));
    }
  }
  ScriptCounts counts;
  for (const TextItem& item : left) counts.add(item.text);
  for (const TextItem& item : right) counts.add(item.text);
  // Direction is judged from the band's runs only.
  bool right_first = counts.rtl_dominant();

  std::vector<RegionNode> nodes;
  auto add = [&](RegionKind kind, std::vector<TextItem>& list) {
    // Empty lists are skipped; each run is moved, so it ends up in a single node.
    if (!list.empty()) nodes.push_back(RegionNode{kind, std::move(list)});
  };
  add(RegionKind::FullWidth, above);
  add(RegionKind::Column, right_first ? right : left);
  add(RegionKind::Column, right_first ? left : right);
  add(RegionKind::FullWidth, below);
  return nodes;
}

}  // namespace pagewright::layout
