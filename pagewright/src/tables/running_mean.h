#pragma once
// Sorted values cut into runs against the running mean of the current run.

#include <span>
#include <vector>

namespace pagewright::tables {

// The mean of each run, in order. The first value opens a run; each later value opens a new
// one when `opens_new(mean of the current run, value)` holds, else joins it. Means are f32
// sums of the members in order divided by their count.
template <typename OpensNew>
std::vector<float> running_mean_runs(std::span<const float> values, OpensNew opens_new) {
  std::vector<float> means;
  if (values.empty()) return means;
  float sum = values[0];
  size_t count = 1;
  for (size_t i = 1; i < values.size(); ++i) {
    float mean = sum / static_cast<float>(count);
    if (opens_new(mean, values[i])) {
      means.push_back(mean);
      sum = values[i];
      count = 1;
    } else {
      sum += values[i];
      ++count;
    }
  }
  means.push_back(sum / static_cast<float>(count));
  return means;
}

}  // namespace pagewright::tables
