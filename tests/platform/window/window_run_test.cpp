// The demo upgrade with the window front end on a virtual X display (Xvfb):
// the test answers the boxes and the file dialog with keys as a user would,
// checks the windows on the display while a box is open, and checks the
// pictures the window kept (ZQ_UI_SNAPSHOTS) at the first kind, at a
// question and at the end. The pictures stay in the build folder's
// test-output/window/ for a look by eye. Skipped where Xvfb is not installed.
#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

#include "platform/window/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zq::test::Child;
using zq::test::find_program;
using zq::test::VirtualDisplay;
using zq::test::XClient;
using zq::test::TopWindow;

constexpr const char* kCaptionStart = "データベースのバージョンアップ ";
constexpr int kWindowW = 366;  // 5490 × 1710 twips at 15 twips a pixel
constexpr int kWindowH = 114;

struct Snapshot {
  std::string file, what, title;
  int width = 0, height = 0;
  std::string text;
};

std::vector<Snapshot> read_index(const std::string& dir) {
  std::vector<Snapshot> out;
  std::ifstream in(dir + "/snapshots.tsv");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string part; std::getline(s, part, '\t');) f.push_back(part);
    if (f.size() < 5) continue;
    f.resize(6);
    out.push_back({f[0], f[1], f[2], std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), f[5]});
  }
  return out;
}

// Pixels in the rectangle darker than mid-grey: drawn text and lines on the
// grey or white ground.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  int dark_pixels(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1 && y < height; ++y) {
      for (int x = x0; x < x1 && x < width; ++x) {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        if (p[0] + p[1] + p[2] < 3 * 96) ++n;
      }
    }
    return n;
  }
};

Picture load_png(const std::string& path) {
  Picture pic;
  Fl_PNG_Image image(path.c_str());
  if (image.fail() != 0 || image.d() < 3 || image.count() < 1) return pic;
  pic.width = image.w();
  pic.height = image.h();
  const auto* data = reinterpret_cast<const unsigned char*>(image.data()[0]);
  const int ld = image.ld() != 0 ? image.ld() : image.w() * image.d();
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const unsigned char* p = data + y * ld + x * image.d();
      pic.rgb.insert(pic.rgb.end(), p, p + 3);
    }
  }
  return pic;
}

TEST(WindowRun, DemoUpgradeShowsTheWindowBoxesAndDialogInJapanese) {
  const auto xvfb = find_program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";

  zq::test::TempDir dir;
  const std::string bin = ZQ_BINARY_DIR;
  const std::string demo = dir.file("demo");
  {
    Child mkdemo({bin + "/mkdemo", demo, "--program", bin + "/zqvup", "--fixtures",
                  std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures"},
                 {}, true);
    ASSERT_TRUE(mkdemo.started());
    while (!mkdemo.exit_code()) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(*mkdemo.exit_code(), 0);
  }

  VirtualDisplay display(*xvfb);
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  XClient x(display.name());
  ASSERT_TRUE(x.ok());

  const std::string shots = bin + "/test-output/window";
  fs::remove_all(shots);
  fs::create_directories(shots);

  // The full run: backups through the file dialog, questions and the final
  // question.
  Child run({demo + "/sys/zqvup"}, {{"DISPLAY", display.name()},
                                    {"ZQ_UI", "window"},
                                    {"ZQ_UI_SNAPSHOTS", shots},
                                    {"ZQ_REGISTRY", demo + "/registry"},
                                    {"ZQ_ANSWERS", ""},
                                    {"ASAN_OPTIONS", "detect_leaks=0"}});
  ASSERT_TRUE(run.started());

  std::vector<std::string> asked;  // titles of the boxes and dialogs answered
  bool progress_checked = false;  // seen, and asked to close
  Window last_answered = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!run.exit_code()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end; answered: " << asked.size();
    std::this_thread::sleep_for(50ms);
    const auto windows = x.windows();
    const TopWindow* progress = nullptr;
    const TopWindow* asking = nullptr;
    for (const auto& w : windows) {
      if (w.title.rfind(kCaptionStart, 0) == 0) {
        progress = &w;
      } else if (!w.title.empty()) {
        // A window mapped a moment before its title is set (a box on its
        // way up, under a loaded machine) is looked at once it has one.
        asking = &w;
      }
    }
    if (asking == nullptr || asking->id == last_answered) continue;
    // A box or the dialog waits: the progress window stands behind it with
    // its caption and size, although the user asked to close it at the
    // first box.
    ASSERT_NE(progress, nullptr) << "the progress window is gone at " << asking->title;
    EXPECT_EQ(progress->width, kWindowW);
    EXPECT_EQ(progress->height, kWindowH);
    if (!progress_checked) {
      // Centred on the 1024 × 768 screen, with a border and a title but no
      // buttons (functions: move only; decorations: border and title).
      EXPECT_EQ(progress->x, (1024 - kWindowW) / 2);
      EXPECT_EQ(progress->y, (768 - kWindowH) / 2);
      const auto hints = x.motif_hints(progress->id);
      ASSERT_GE(hints.size(), 3u);
      EXPECT_EQ(hints[1], 4);
      EXPECT_EQ(hints[2], 2 | 8);
      x.ask_close(progress->id);
    }
    progress_checked = true;
    // Its picture and index line are written once it is drawn.
    auto index = read_index(shots);
    for (int i = 0; i < 100 && (index.empty() || index.back().what == "window" ||
                                index.back().title != asking->title);
         ++i) {
      std::this_thread::sleep_for(50ms);
      index = read_index(shots);
    }
    const bool restart_question =
        !index.empty() && index.back().text.find("再起動しますか") != std::string::npos;
    // Enter takes the default button, or in the dialog the proposed file in
    // the proposed folder; the restart question is answered No.
    x.press(asking->id, restart_question ? XK_n : XK_Return);
    asked.push_back(asking->title);
    last_answered = asking->id;
  }
  EXPECT_EQ(*run.exit_code(), 0);
  EXPECT_TRUE(progress_checked);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "確認"), asked.end());

  const auto index = read_index(shots);
  ASSERT_FALSE(index.empty());
  std::cout << "pictures in " << shots << "\n";
  for (const auto& s : index) std::cout << "  " << s.file << " " << s.what << " " << s.title << " " << s.text << "\n";

  // Every picture has the size and the title its index names, and is not
  // blank.
  for (const auto& s : index) {
    SCOPED_TRACE(s.file);
    const Picture pic = load_png(shots + "/" + s.file);
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    EXPECT_GT(pic.dark_pixels(0, 0, pic.width, pic.height), 50);
    if (s.what == "window") {
      EXPECT_EQ(s.width, kWindowW);
      EXPECT_EQ(s.height, kWindowH);
      EXPECT_EQ(s.title.rfind(kCaptionStart, 0), 0u);
    }
  }

  // The first kind: the kind line (inside its frame) holds its text.
  const Snapshot& first = index.front();
  EXPECT_EQ(first.what, "window");
  EXPECT_EQ(first.text, "システム メンテナンス中 ");
  EXPECT_GT(load_png(shots + "/" + first.file).dark_pixels(3, 3, kWindowW - 3, 30), 100);

  // A question box: its text is drawn.
  const auto question = std::find_if(index.begin(), index.end(), [](const Snapshot& s) {
    return s.what == "box" && s.title == "確認" && s.text.find("か。") != std::string::npos;
  });
  ASSERT_NE(question, index.end());
  const Picture box = load_png(shots + "/" + question->file);
  EXPECT_GT(box.dark_pixels(0, 0, box.width, box.height / 2), 200);

  // The dialog was shown with its title.
  EXPECT_TRUE(std::any_of(index.begin(), index.end(),
                          [](const Snapshot& s) { return s.what == "dialog" && s.title == "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ"; }));

  // The end: the window just before it hides, with the last step line.
  const Snapshot& end = index.back();
  EXPECT_EQ(end.what, "window");
  if (!end.text.empty()) {
    EXPECT_GT(load_png(shots + "/" + end.file).dark_pixels(3, 35, kWindowW - 3, 86), 100);
  }
}

}  // namespace
