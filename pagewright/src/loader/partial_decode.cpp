/*
 * Decodes a stream's raw bytes through its filter chain (Flate, LZW, ASCIIHex, ASCII85, RunLength,
 * with a predictor after Flate or LZW) and keeps what each stage yields up to its first fault.
 * Each stage reads the whole output of the stage before it and writes into an Output that refuses
 * to grow past the cap. A fault marks the stage Damaged, but its partial output still feeds the
 * next stage; passing the cap stops the whole chain. The result is Whole, Damaged when any stage
 * faulted, or OverCap with `out` cleared.
 */
#include "loader/partial_decode.h"
#include "unicode/chars.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace pagewright::loader {

namespace {

// One stage's output, bounded: a stage that would pass the cap stops the chain.
class Output {
 public:
  Output(std::string& out, size_t cap) : out_(out), cap_(cap) {}
  bool append(const char* data, size_t n) {
    // The room left is the cap minus what is held, clamped at zero. A refused append adds nothing:
    // with cap 10 and 8 bytes held, appending 3 bytes keeps none of them.
    if (n > cap_ - std::min(cap_, out_.size())) {
      over_ = true;
      return false;
    }
    out_.append(data, n);
    return true;
  }
  bool push(char c) { return append(&c, 1); }
  bool over() const { return over_; }

 private:
  std::string& out_;
  size_t cap_;
  bool over_ = false;
};

enum class Stage { Whole, Damaged, OverCap };

// Passing the cap outranks damage.
Stage finish(const Output& out, bool damaged) {
  if (out.over()) return Stage::OverCap;
  return damaged ? Stage::Damaged : Stage::Whole;
}

// The zlib header: what the deflate data starts after, or none when it is no zlib header.
std::optional<size_t> zlib_header_size(std::string_view in) {
  if (in.size() < 2) return std::nullopt;
  const unsigned cmf = static_cast<unsigned char>(in[0]), flg = static_cast<unsigned char>(in[1]);
  // A zlib header has method 8 in CMF's low nibble, and CMF*256+FLG is divisible by 31: 0x78 0x9C
  // gives 30876 = 31*996.
  if ((cmf & 0x0F) != 8 || (cmf << 8 | flg) % 31 != 0) return std::nullopt;
  // The FDICT bit 0x20 means a 4-byte dictionary id follows the 2 header bytes.
  return (flg & 0x20) ? 6 : 2;  // a preset dictionary's id follows
}

Stage inflate_until_damage(std::string_view in, Output& out) {
  const std::optional<size_t> header = zlib_header_size(in);
  // Data with no zlib header yields nothing and is Damaged.
  if (!header) return finish(out, true);
  in.remove_prefix(std::min(*header, in.size()));
  z_stream z{};
  // Negative window bits select raw deflate, because the header was skipped here by hand.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  // A damaged code that reaches back before the data's start reads zeros there, as readers'
  // inflaters do, instead of ending the stream: only that copy is wrong.
  static const Bytef zeros[1u << MAX_WBITS] = {};
  inflateSetDictionary(&z, zeros, sizeof zeros);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // zlib counts its input in 32 bits; the cap on stream data keeps it below that.
  z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
  char buffer[16384];
  bool damaged = false;
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - z.avail_out;
    // Output is kept one buffer at a time, so bytes decoded before a fault stay; a refused buffer
    // sets `over`, and finish then gives OverCap.
    if (produced > 0 && !out.append(buffer, produced)) break;
    if (status == Z_STREAM_END) break;
    // No input left: the data was cut short, and all of it is read.
    if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && produced == 0)) break;
    // Any other status is a data or stream error: what was produced so far is kept and marked
    // Damaged.
    if (status != Z_OK) {
      damaged = true;
      break;
    }
  }
  inflateEnd(&z);
  return finish(out, damaged);
}

Stage lzw_until_damage(std::string_view in, int early_change, Output& out) {
  // The table holds each code's string as (prefix code, last byte, length).
  struct Entry {
    int prefix;
    unsigned char last;
    uint32_t length;
  };
  std::vector<Entry> table;
  auto reset = [&] {
    // 256 single-byte entries, plus placeholders for 256 (clear) and 257 (end), so new codes start
    // at 258.
    table.assign(258, Entry{-1, 0, 1});
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)].last = static_cast<unsigned char>(i);
  };
  reset();
  int width = 9;
  int previous = -1;
  uint32_t bits = 0;
  int held = 0;
  size_t at = 0;
  std::string word;
  auto spell = [&](int code) {
    word.resize(table[static_cast<size_t>(code)].length);
    // spell follows prefix links from the last byte back to the first, filling `word` from its
    // end; the stored length sizes it in advance.
    for (size_t k = word.size(); k-- > 0; code = table[static_cast<size_t>(code)].prefix)
      word[k] = static_cast<char>(table[static_cast<size_t>(code)].last);
  };
  while (true) {
    // Codes are read most significant bit first. At most width + 7 bits are held, so they fit in
    // 32.
    while (held < width && at < in.size()) {
      bits = (bits << 8) | static_cast<unsigned char>(in[at++]);
      held += 8;
    }
    // Running out of bits without an end code is not counted as damage.
    if (held < width) return finish(out, false);
    const int code = static_cast<int>((bits >> (held - width)) & ((1u << width) - 1));
    held -= width;
    if (code == 256) {
      reset();
      width = 9;
      previous = -1;
      continue;
    }
    if (code == 257) return finish(out, false);
    const int next = static_cast<int>(table.size());
    if (previous < 0) {
      // The first code after a clear must be a single byte.
      if (code > 255) return finish(out, true);
      spell(code);
    } else if (code < next) {
      spell(code);
      // A new entry is the previous string plus this string's first byte; the table stops growing
      // at 4096 entries.
      if (next < 4096) table.push_back({previous, static_cast<unsigned char>(word[0]), table[static_cast<size_t>(previous)].length + 1});
    } else if (code == next && next < 4096) {
      spell(previous);
      word.push_back(word[0]);
      table.push_back({previous, static_cast<unsigned char>(word[0]), static_cast<uint32_t>(word.size())});
    } else {
      return finish(out, true);
    }
    if (!out.append(word.data(), word.size())) return Stage::OverCap;
    previous = code;
    const int size = static_cast<int>(table.size()) + early_change;
    // early_change widens codes one entry sooner: with a table of 511 and early_change 1, size 512
    // already gives 10 bits.
    width = size >= 2048 ? 12 : size >= 1024 ? 11 : size >= 512 ? 10 : 9;
  }
}

bool is_blank(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

Stage hex_until_damage(std::string_view in, Output& out) {
  int high = -1;
  for (unsigned char c : in) {
    if (is_blank(c)) continue;
    if (c == '>') break;
    const int v = unicode::hex_digit_value(c);
    // Any character other than a hex digit, a blank or '>' is a fault; the bytes decoded so far
    // are kept.
    if (v < 0) return finish(out, true);
    if (high < 0) {
      high = v;
    } else if (!out.push(static_cast<char>(high << 4 | v))) {
      return Stage::OverCap;
    } else {
      high = -1;
    }
  }
  // An odd final digit is read as if followed by 0: "A" gives 0xA0.
  if (high >= 0) out.push(static_cast<char>(high << 4));
  return finish(out, false);
}

Stage ascii85_until_damage(std::string_view in, Output& out) {
  uint64_t group = 0;
  int count = 0;
  auto flush = [&](int digits) {
    // A short last group is padded with the highest digit and gives digits - 1 bytes.
    for (int k = digits; k < 5; ++k) group = group * 85 + 84;
    // Five digits can exceed 32 bits; such a group is a fault.
    if (group > UINT32_MAX) return false;
    const char bytes[4] = {static_cast<char>(group >> 24), static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                           static_cast<char>(group)};
    return out.append(bytes, static_cast<size_t>(digits - 1));
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (is_blank(c)) continue;
    if (c == '~') break;
    // 'z' stands for four zero bytes only between groups.
    if (c == 'z' && count == 0) {
      if (!out.append("\0\0\0\0", 4)) return Stage::OverCap;
      continue;
    }
    if (c < '!' || c > 'u') return finish(out, true);
    group = group * 85 + (c - '!');
    if (++count == 5) {
      if (!flush(5)) return finish(out, true);
      group = 0;
      count = 0;
    }
  }
  // A single final digit cannot encode a byte. Three final digits, padded with two 84s, give 2
  // bytes.
  if (count == 1) return finish(out, true);
  if (count > 1 && !flush(count)) return finish(out, true);
  return finish(out, false);
}

Stage run_length_until_damage(std::string_view in, Output& out) {
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char length = static_cast<unsigned char>(in[i++]);
    // 128 marks the end of data.
    if (length == 128) break;
    if (length < 128) {
      // Lengths 0 to 127 copy length + 1 literal bytes. A run cut short keeps the bytes present
      // and is Damaged.
      const size_t n = std::min<size_t>(length + 1u, in.size() - i);
      if (!out.append(in.data() + i, n)) return Stage::OverCap;
      i += n;
      if (n < length + 1u) return finish(out, true);
    } else {
      if (i >= in.size()) return finish(out, true);
      // Lengths 129 to 255 repeat the next byte 257 - length times: 255 gives 2 copies, 129 gives
      // 128.
      const std::string run(257u - length, in[i++]);
      if (!out.append(run.data(), run.size())) return Stage::OverCap;
    }
  }
  return finish(out, false);
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Picks whichever of left, above and upper-left is nearest to a + b - c, with ties going to a,
  // then b.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes a predictor over the whole rows of `in`; a row cut short is left out.
Stage unpredict(std::string_view in, const StreamFilter& step, Output& out) {
  const size_t pixel_bits = static_cast<size_t>(step.colors) * static_cast<size_t>(step.bits_per_component);
  // Row bytes are the rounded-up bits per row; bpp is the left-neighbour distance, at least one
  // byte. For example, 5 columns, 3 colours and 8 bits give row 15 and bpp 3.
  const size_t row = (static_cast<size_t>(step.columns) * pixel_bits + 7) / 8;
  const size_t bpp = std::max<size_t>(1, (pixel_bits + 7) / 8);
  if (row == 0) return finish(out, true);
  if (step.predictor == 2) {
    // Horizontal differencing is undone only for 8-bit components.
    if (step.bits_per_component != 8) return finish(out, true);
    std::string line;
    for (size_t at = 0; at + row <= in.size(); at += row) {
      line.assign(in.substr(at, row));
      // Each byte adds the byte bpp places to its left, modulo 256, left to right, so the sums run
      // on.
      for (size_t k = bpp; k < row; ++k) line[k] = static_cast<char>(line[k] + line[k - bpp]);
      if (!out.append(line.data(), row)) return Stage::OverCap;
    }
    return finish(out, in.size() % row != 0);
  }
  std::string previous(row, '\0'), line(row, '\0');
  size_t at = 0;
  // Each PNG row carries a leading tag byte, so each step covers row + 1 bytes; trailing bytes
  // short of a full row make the result Damaged.
  for (; at + row + 1 <= in.size(); at += row + 1) {
    const unsigned char tag = static_cast<unsigned char>(in[at]);
    // A tag above 4 is an unknown row filter; the rows before it are kept.
    if (tag > 4) return finish(out, true);
    for (size_t k = 0; k < row; ++k) {
      const int x = static_cast<unsigned char>(in[at + 1 + k]);
      // Bytes left of the first pixel, and the row above the first row, count as zero.
      const int a = k >= bpp ? static_cast<unsigned char>(line[k - bpp]) : 0;
      const int b = static_cast<unsigned char>(previous[k]);
      const int c = k >= bpp ? static_cast<unsigned char>(previous[k - bpp]) : 0;
      const int predicted = tag == 0 ? 0 : tag == 1 ? a : tag == 2 ? b : tag == 3 ? (a + b) / 2 : paeth(a, b, c);
      line[k] = static_cast<char>(x + predicted);
    }
    if (!out.append(line.data(), row)) return Stage::OverCap;
    previous.swap(line);
  }
  return finish(out, at != in.size());
}

Stage run_stage(std::string_view in, const StreamFilter& step, Output& out) {
  switch (step.kind) {
    case StreamFilter::Kind::Flate:
      return inflate_until_damage(in, out);
    case StreamFilter::Kind::Lzw:
      return lzw_until_damage(in, step.early_change, out);
    case StreamFilter::Kind::AsciiHex:
      return hex_until_damage(in, out);
    case StreamFilter::Kind::Ascii85:
      return ascii85_until_damage(in, out);
    case StreamFilter::Kind::RunLength:
      return run_length_until_damage(in, out);
  }
  // Reached only for a kind the switch does not list; that is taken as damage.
  return Stage::Damaged;
}

bool predicts(const StreamFilter& step) {
  return (step.kind == StreamFilter::Kind::Flate || step.kind == StreamFilter::Kind::Lzw) && step.predictor >= 2;
}

}  // namespace

PartialDecode decode_until_damage(std::string_view raw, std::span<const StreamFilter> filters, size_t cap,
                                  std::string& out) {
  std::string input(raw), stage_out;
  bool damaged = false;
  for (const StreamFilter& step : filters) {
    stage_out.clear();
    Output sink(stage_out, cap);
    Stage stage = run_stage(input, step, sink);
    // The predictor is undone even after a damaged decode. Its result replaces the stage's only
    // when it is not Whole, so whole data with a short last row becomes Damaged.
    if (stage != Stage::OverCap && predicts(step)) {
      std::string predicted;
      // The predictor output has its own cap, separate from the stage output's cap.
      Output rows(predicted, cap);
      const Stage rows_stage = unpredict(stage_out, step, rows);
      if (rows_stage != Stage::Whole) stage = rows_stage;
      stage_out.swap(predicted);
    }
    if (stage == Stage::OverCap) {
      out.clear();
      return PartialDecode::OverCap;
    }
    // Damage in any stage marks the result, but later stages still run on the partial data.
    damaged = damaged || stage == Stage::Damaged;
    input.swap(stage_out);
  }
  out = std::move(input);
  return damaged ? PartialDecode::Damaged : PartialDecode::Whole;
}

}  // namespace pagewright::loader
