// Writes an RGB image as a PNG file (8 bits a channel, no compression), so
// the window front end can keep pictures of what it showed without an image
// library.
#pragma once

#include <string>
#include <vector>

namespace zq::ui {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // width * height * 3 bytes, rows top down
};

// false with *error set when the file cannot be written.
bool write_png(const std::string& path, const RgbImage& image, std::string* error);

}  // namespace zq::ui
