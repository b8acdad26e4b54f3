// The drawing pieces of the window front end: sizes in twips, the Japanese
// font, a text label that wraps Japanese text, the box icons and the capture
// of a shown window as an image.
#pragma once

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <string>

#include "platform/ui/png_file.h"
#include "platform/ui/ui.h"

namespace zq::ui::window {

// Places and sizes of the original window are given in twips; the screen has
// 15 twips a pixel.
constexpr int px(int twips) { return (twips + 7) / 15; }

// The font size of every text: the 9-point system font of the original.
constexpr int kFontSize = 12;

// Points FLTK's normal and bold fonts at a font that has Japanese glyphs,
// when fontconfig knows one, and sets the normal size. Returns the family
// used (empty: none found, the default font stays). FLTK keeps pointers to
// the names, so the returned object must outlive every drawing.
struct JapaneseFont {
  std::string family;
  std::string regular;  // FLTK's names: " family", "Bfamily"
  std::string bold;
};
void use_japanese_font(JapaneseFont& font);

// A text in a box with a thin sunken edge, wrapped to the box's width and
// drawn from the top, centred or from the left. Unlike a widget label, "@"
// and "&" are drawn as they are.
class TextLabel : public Fl_Widget {
 public:
  TextLabel(int x, int y, int w, int h, bool centred);
  void text(std::string text);
  const std::string& text() const { return text_; }

 protected:
  void draw() override;

 private:
  std::string text_;
  bool centred_;
};

// Width of text in the current font.
double text_width(std::string_view text);

// Draws a box icon of 32 × 32 pixels with its top left corner at x, y.
void draw_box_icon(Icon icon, int x, int y);

// An image of what the shown window w now shows (its inside, without the
// frame the window manager adds). Pending redraws are done first.
RgbImage capture_window(Fl_Window& w);

}  // namespace zq::ui::window
