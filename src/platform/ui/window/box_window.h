// A message box: title, icon, text and buttons (OK; はい and いいえ; OK and
// ヘルプ), centred on the screen and modal. Enter takes the default button,
// which also has the keyboard focus; Y and N answer a question. Closing the
// box answers OK for an OK box; a question can only be answered (its close
// is ignored, as where the box has no Cancel button). The Help button has no
// help to show and leaves the box open.
#pragma once

#include <functional>
#include <string>

#include <FL/Fl_Window.H>

#include "platform/ui/ui.h"

namespace zq::ui::window {

struct BoxRequest {
  std::string text;
  std::string title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  int default_answer = kOk;  // an effective default (kOk, kYes or kNo)
};

// Shows the box and waits for the answer (kOk, kYes or kNo). on_shown is
// called once the box is drawn, with the box's window.
int run_message_box(const BoxRequest& request, const std::function<void(Fl_Window&)>& on_shown);

}  // namespace zq::ui::window
