#include "platform/ui/ui.h"

namespace zq::ui {

int effective_default(Buttons buttons, int default_answer) {
  if (buttons == Buttons::YesNo) {
    return default_answer == kNo ? kNo : kYes;
  }
  return kOk;
}

}  // namespace zq::ui
