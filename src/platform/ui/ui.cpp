/*
 * Holds the Ui defaults shared by the front ends: how a box's default button is settled and how
 * report writes to standard error.
 */
#include "platform/ui/ui.h"

#include <cstdio>
#include <string>

namespace zq::ui {

int effective_default(Buttons buttons, int default_answer) {
  if (buttons == Buttons::YesNo) {
    return default_answer == kNo ? kNo : kYes;
  }
  return kOk;
}

void Ui::report(std::string_view text) {
  std::string line;
  // Runs up to i == size so a last line without a newline still prints; an empty text prints one
  // bare prefix line.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') {
      line += text[i];
      continue;
    }
    std::fprintf(stderr, "zqvup: %s\n", line.c_str());
    line.clear();
  }
  std::fflush(stderr);
}

}  // namespace zq::ui
