/*
 * Builds and runs a modal message box with FLTK. lay_out wraps and measures the text first and
 * fixes every position and the window size. BoxWindow takes that Layout to place its buttons and
 * to draw the icon and the lines. run_message_box centres the window, shows it and runs the event
 * loop until a callback stores an answer other than 0 in answer_.
 */
#include "platform/ui/window/box_window.h"

#include "platform/ui/window/fltk.h"

#include <algorithm>
#include <vector>

#include "platform/ui/text_wrap.h"
#include "platform/ui/window/widgets.h"

namespace zq::ui::window {
namespace {

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 440;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 8;

// Pixel geometry of one box, computed before the window exists so it can be created at its final
// size; the wrapped lines are kept so draw() need not wrap again.
struct Layout {
  std::vector<std::string> lines;
  int line_height = 0;
  int text_x = 0, text_y = 0, text_w = 0, text_h = 0;
  int buttons_y = 0;
  int width = 0, height = 0;
};

// Example with an icon and one line of height 14: text_h 14, area max(32, 14) = 32, text_y 12 + 9
// = 21, buttons_y 12 + 32 + 12 + 4 = 60, height 60 + 24 + 12 = 96; an OK box is at least max(104,
// 160) = 160 wide.
Layout lay_out(const BoxRequest& r) {
  Layout l;
  // The font must be current before fl_height and text_width, since both measure the current font.
  fl_font(FL_HELVETICA, kFontSize);
  l.line_height = fl_height();
  l.lines = wrap_lines(r.text, kMaxTextWidth, text_width);
  // Adding 0.99 before truncating rounds a fractional width up, so the widest line is not cut by a
  // pixel.
  for (const auto& line : l.lines) l.text_w = std::max(l.text_w, static_cast<int>(text_width(line) + 0.99));
  l.text_h = static_cast<int>(l.lines.size()) * l.line_height;
  const bool icon = r.icon != Icon::None;
  l.text_x = kMargin + (icon ? kIconSize + kMargin : 0);
  const int area = std::max(icon ? kIconSize : 0, l.text_h);
  l.text_y = kMargin + (area - l.text_h) / 2;
  l.buttons_y = kMargin + area + kMargin + 4;
  const int buttons = r.buttons == Buttons::Ok ? 1 : 2;
  const int buttons_w = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
  l.width = std::max({l.text_x + l.text_w + kMargin, buttons_w + 2 * kMargin, 160});
  l.height = l.buttons_y + kButtonHeight + kMargin;
  return l;
}

class BoxWindow : public Fl_Window {
 public:
  BoxWindow(const BoxRequest& r, Layout layout)
      : Fl_Window(layout.width, layout.height),
        request_(r),
        layout_(std::move(layout)),
        first_(0, 0, kButtonWidth, kButtonHeight),
        second_(0, 0, kButtonWidth, kButtonHeight) {
    // The buttons are members built while the window's group is open, so they are already its
    // children; end() closes the group.
    end();
    copy_label(request_.title.c_str());
    set_modal();
    const bool question = r.buttons == Buttons::YesNo;
    const int count = r.buttons == Buttons::Ok ? 1 : 2;
    // Centres the button row: a question box 200 wide gives (200 - 168) / 2 = 16.
    int bx = (w() - (count * kButtonWidth + (count - 1) * kButtonGap)) / 2;
    first_.position(bx, layout_.buttons_y);
    second_.position(bx + kButtonWidth + kButtonGap, layout_.buttons_y);
    first_.label(question ? "はい(&Y)" : "OK");
    second_.label(question ? "いいえ(&N)" : "ヘルプ");
    // Only a plain OK box hides the second button; an OK and Help box keeps it as ヘルプ.
    if (count == 1) second_.hide();
    first_.callback(on_button, this);
    second_.callback(on_button, this);
    // Replaces the window's default callback, so a close request does not hide the box; on_close
    // decides what it means.
    callback(on_close, this);
  }

  int answer() const { return answer_; }
  Fl_Button& default_button() { return default_is_no() ? second_ : first_; }
  const Fl_Button& default_button() const { return default_is_no() ? second_ : first_; }

 protected:
  // Enter presses the default button. (Not as the button's shortcut: that
  // would take the place of the Y of "はい(&Y)".)
  int handle(int event) override {
    // FL_SHORTCUT reaches the window for keys no focused widget used; returning 1 keeps Enter from
    // going further.
    if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      default_button().do_callback();
      return 1;
    }
    return Fl_Window::handle(event);
  }

  void draw() override {
    Fl_Window::draw();
    // The default button wears a dark outline, as in the system's boxes.
    const Fl_Button& def = default_button();
    fl_color(FL_FOREGROUND_COLOR);
    fl_rect(def.x() - 1, def.y() - 1, def.w() + 2, def.h() + 2);
    draw_box_icon(request_.icon, kMargin, kMargin);
    fl_font(FL_HELVETICA, kFontSize);
    fl_color(FL_FOREGROUND_COLOR);
    // The first baseline is the line's top plus its height minus the descent, so descenders stay
    // inside the line.
    int baseline = layout_.text_y + layout_.line_height - fl_descent();
    for (const auto& line : layout_.lines) {
      fl_draw(line.data(), static_cast<int>(line.size()), layout_.text_x, baseline);
      baseline += layout_.line_height;
    }
  }

 private:
  bool default_is_no() const { return request_.buttons == Buttons::YesNo && request_.default_answer == kNo; }

  // For a question the first button is yes; otherwise it is OK, and the Help button leaves answer_
  // at 0 so the wait loop goes on.
  static void on_button(Fl_Widget* button, void* data) {
    auto* self = static_cast<BoxWindow*>(data);
    if (self->request_.buttons == Buttons::YesNo) {
      self->answer_ = button == &self->first_ ? kYes : kNo;
    } else if (button == &self->first_) {
      self->answer_ = kOk;
    }  // Help: nothing to show, the box stays
  }
  // A question's close leaves answer_ at 0 and the window shown, since the default hide callback
  // was replaced.
  static void on_close(Fl_Widget*, void* data) {
    auto* self = static_cast<BoxWindow*>(data);
    if (self->request_.buttons != Buttons::YesNo) self->answer_ = kOk;
  }

  BoxRequest request_;
  Layout layout_;
  Fl_Button first_;
  Fl_Button second_;
  int answer_ = 0;
};

}  // namespace

int run_message_box(const BoxRequest& request, const std::function<void(Fl_Window&)>& on_shown) {
  BoxWindow box(request, lay_out(request));
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_xywh(sx, sy, sw, sh);
  // Centres the box on the screen FLTK reports as the main one.
  box.position(sx + (sw - box.w()) / 2, sy + (sh - box.h()) / 2);
  box.show();
  // Waiting for the first exposure lets take_focus and on_shown act on a mapped, drawn window.
  box.wait_for_expose();
  box.default_button().take_focus();
  // Drawing what is pending now means a snapshot taken in on_shown shows the finished box.
  Fl::flush();
  if (on_shown) on_shown(box);
  while (box.answer() == 0) Fl::wait();
  box.hide();
  // Processing the hide before returning removes the box from the screen before the caller draws
  // again.
  Fl::check();
  return box.answer();
}

}  // namespace zq::ui::window
