// WindowState: what the progress window holds (caption, the two lines, the
// bar), shared by the Ui implementations so that they clamp alike.
#pragma once

#include <algorithm>
#include <string>

namespace zq::ui {

struct WindowState {
  std::string caption;
  std::string kind_text;
  std::string step_text;
  int progress = 0;
  int progress_max = 100;
  bool progress_visible = false;
  bool shown = false;
  bool close_refused = false;

  void set_max(int max) {
    progress_max = std::max(max, 0);
    progress = std::min(progress, progress_max);
  }
  void set_value(int value) { progress = std::clamp(value, 0, progress_max); }
};

}  // namespace zq::ui
