// The PNG writer, read back with FLTK's PNG reader (no display needed).
#include "platform/ui/png_file.h"

#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zq::ui {
namespace {

// Each pixel encodes its place, red x, green y and blue (7x + y) mod 256, so a read-back with rows
// or columns swapped or shifted fails the comparison.
TEST(PngFile, WritesWhatAReaderReadsBack) {
  test::TempDir dir;
  // 200 × 120 makes more than one stored block (a block holds 65535 bytes).
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{200, 120}}) {
    RgbImage image{w, h, {}};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        image.pixels.insert(image.pixels.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                                 static_cast<unsigned char>((x * 7 + y) & 0xFF)});
      }
    }
    // Files are named by width so the two sizes don't overwrite each other.
    const std::string path = dir.file("p" + std::to_string(w) + ".png");
    std::string error;
    ASSERT_TRUE(write_png(path, image, &error)) << error;
    Fl_PNG_Image read(path.c_str());
    ASSERT_EQ(read.fail(), 0);
    ASSERT_EQ(read.w(), w);
    ASSERT_EQ(read.h(), h);
    // The reader must report 3 channels, plain RGB without alpha, for the byte comparison below to
    // line up.
    ASSERT_EQ(read.d(), 3);
    const auto* data = reinterpret_cast<const unsigned char*>(read.data()[0]);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), data));
  }
}

TEST(PngFile, RefusesAMismatchedImageAndAnUnwritablePath) {
  test::TempDir dir;
  std::string error;
  // Five bytes cannot hold a 2×2 RGB image, which needs 12, so the writer refuses it.
  EXPECT_FALSE(write_png(dir.file("a.png"), RgbImage{2, 2, std::vector<unsigned char>(5)}, &error));
  EXPECT_FALSE(write_png(dir.file("no/such/folder/a.png"), RgbImage{1, 1, {0, 0, 0}}, &error));
  // The failure text names the path that could not be written.
  EXPECT_NE(error.find("no/such/folder"), std::string::npos);
}

}  // namespace
}  // namespace zq::ui
