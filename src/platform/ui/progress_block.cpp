/*
 * Draws the progress window's state as text lines, each cut with fit_width so the last terminal
 * column stays free. render_bar sizes the bar from the room left after its count.
 */
#include "platform/ui/progress_block.h"

#include <algorithm>

#include "platform/ui/text_width.h"

namespace zq::ui {

std::string render_bar(int value, int max, int columns) {
  const std::string count = " " + std::to_string(value) + "/" + std::to_string(max);
  // The inner width is the columns minus two brackets minus the count, clamped to 1–60. With value
  // 5, max 10 and 20 columns, the count " 5/10" takes 5, leaving 13.
  const int inner = std::clamp(columns - 2 - static_cast<int>(count.size()), 1, 60);
  // The product is taken in long long so inner * value cannot overflow int. With max 0 or below
  // the bar stays empty. In the example, 13 * 5 / 10 gives 6 filled.
  const int filled = max > 0 ? static_cast<int>(static_cast<long long>(inner) * value / max) : 0;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(inner - filled), '-');
  bar += "]";
  bar += count;
  return fit_width(bar, columns);
}

std::vector<std::string> render_progress_block(const WindowState& state, int columns) {
  // Lines get at least 10 columns even on a very narrow terminal.
  const int width = std::max(columns - 1, 10);
  std::vector<std::string> lines;
  lines.push_back(fit_width(one_line(state.caption), width));
  lines.push_back(fit_width("  " + one_line(state.kind_text), width));
  lines.push_back(fit_width("  " + one_line(state.step_text), width));
  if (state.progress_visible) {
    // The bar gets two columns less to allow for its indent.
    lines.push_back("  " + render_bar(state.progress, state.progress_max, width - 2));
  }
  return lines;
}

}  // namespace zq::ui
