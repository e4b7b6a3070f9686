#pragma once
// Pictures for the feedback tests: a small real PNG and one whose header lies about its size.

#include <stb_image_write.h>

#include <string>
#include <vector>

namespace quillary::feedback::testing {

inline std::string tinyPNG(int w, int h, unsigned char shade) {
  std::vector<unsigned char> px(static_cast<std::size_t>(w * h * 3), shade);
  std::string out;
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                         &out, w, h, 3, px.data(), w * 3);
  return out;
}

// A PNG header claiming a huge picture, with no pixel data behind it.
inline std::string bombPNG() {
  std::string png = tinyPNG(1, 1, 0);
  // IHDR width and height live at bytes 16..23.
  const unsigned char dims[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};  // 100000 x 100000
  png.replace(16, 8, reinterpret_cast<const char*>(dims), 8);
  return png;
}

}  // namespace quillary::feedback::testing
