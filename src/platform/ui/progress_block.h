// The progress window drawn as a block of text lines: the caption, the kind
// line, the step line and, while it is visible, the bar with its count.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/window_state.h"

namespace zq::ui {

// One string per line, none wider than columns - 1, so that the terminal
// never wraps them.
std::vector<std::string> render_progress_block(const WindowState& state, int columns);

// The bar alone, "[#####-----]  5/10", width columns at most.
std::string render_bar(int value, int max, int columns);

}  // namespace zq::ui
