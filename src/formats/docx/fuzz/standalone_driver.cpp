// A libFuzzer-compatible driver for compilers without libFuzzer: replays every file named on
// the command line (or found in a named folder), then mutates them for -runs=N iterations
// with a fixed seed (bit flips, byte overwrites, truncations and splices). -seed=N picks another
// sequence of mutations; -save=PATH writes each input there before it runs, so the input of a
// crash or hang is left behind.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void mutate(std::vector<std::uint8_t>& input, std::mt19937_64& random) {
  if (input.empty()) {
    input.push_back(static_cast<std::uint8_t>(random()));
    return;
  }
  std::uniform_int_distribution<std::size_t> position(0, input.size() - 1);
  switch (random() % 4) {
    case 0: input[position(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
    case 1: input[position(random)] = static_cast<std::uint8_t>(random()); break;
    case 2: input.resize(position(random) + 1); break;
    default: {
      std::size_t from = position(random);
      std::size_t to = position(random);
      std::size_t length = std::min<std::size_t>(random() % 64, input.size() - std::max(from, to));
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(from), length, input.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t runs = 0;
  std::uint64_t seed = 20240611;
  std::string save;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::stoull(arg.substr(6));
      continue;
    }
    if (arg.rfind("-seed=", 0) == 0) {
      seed = std::stoull(arg.substr(6));
      continue;
    }
    if (arg.rfind("-save=", 0) == 0) {
      save = arg.substr(6);
      continue;
    }
    if (!arg.empty() && arg[0] == '-') continue;
    std::filesystem::path path(arg);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
      }
    } else {
      corpus.push_back(read_file(path));
    }
  }
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  if (corpus.empty()) corpus.emplace_back();
  std::mt19937_64 random(seed);
  for (std::uint64_t run = 0; run < runs; ++run) {
    std::vector<std::uint8_t> input = corpus[run % corpus.size()];
    for (unsigned k = 0, n = 1 + random() % 8; k < n; ++k) mutate(input, random);
    if (!save.empty()) std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("replayed %zu inputs, ran %llu mutations\n", corpus.size(), static_cast<unsigned long long>(runs));
  return 0;
}
