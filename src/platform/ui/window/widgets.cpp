/*
 * Provides the drawing pieces the window front end shares: a fontconfig lookup that points FLTK's
 * Helvetica faces at a Japanese family, a width measure used with wrap_lines, a wrapping label
 * widget, vector-drawn box icons, and a read of a shown window into RGB bytes. text_width measures
 * in whatever font is current, so callers set fl_font before measuring and drawing with the same
 * font.
 */
#include "platform/ui/window/widgets.h"

#include "platform/ui/window/fltk.h"
#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/ui/text_wrap.h"
#include "platform/ui/window/x_display.h"

namespace zq::ui::window {
namespace {

constexpr int kPad = 3;  // between a label's edge and its text

// The family fontconfig gives for Japanese, when the font it gives really
// covers Japanese (without any Japanese font it gives some other font).
std::string japanese_family() {
  // An empty result means no Japanese family; use_japanese_font then leaves FLTK's default font.
  if (FcInit() == FcFalse) return "";
  std::string family;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  if (pattern == nullptr) return "";
  // Config and default substitution complete the pattern as fontconfig expects before matching.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match != nullptr) {
    FcLangSet* langs = nullptr;
    FcChar8* name = nullptr;
    // fontconfig always returns its best match, so the match's language set must hold ja exactly
    // for the family to be kept.
    if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual &&
        FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
      // name points into match, so it is copied before match is destroyed below.
      family = reinterpret_cast<const char*>(name);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace

void use_japanese_font(JapaneseFont& font) {
  // The normal size is set even when no Japanese family is found.
  FL_NORMAL_SIZE = kFontSize;
  font.family = japanese_family();
  if (font.family.empty()) return;
  font.regular = " " + font.family;
  font.bold = "B" + font.family;
  Fl::set_font(FL_HELVETICA, font.regular.c_str());
  Fl::set_font(FL_HELVETICA_BOLD, font.bold.c_str());
}

double text_width(std::string_view text) {
  // Passing the length means the view need not end in a null character.
  return fl_width(text.data(), static_cast<int>(text.size()));
}

TextLabel::TextLabel(int x, int y, int w, int h, bool centred) : Fl_Widget(x, y, w, h), centred_(centred) {
  box(FL_THIN_DOWN_BOX);
  color(FL_BACKGROUND_COLOR);
}

void TextLabel::text(std::string text) {
  // The same text again costs no redraw.
  if (text == text_) return;
  text_ = std::move(text);
  redraw();
}

void TextLabel::draw() {
  draw_box();
  // Clips inside the thin border, so text taller than the label is cut instead of painting over
  // the edge.
  fl_push_clip(x() + 2, y() + 2, w() - 4, h() - 4);
  fl_font(FL_HELVETICA, kFontSize);
  fl_color(FL_FOREGROUND_COLOR);
  // Wraps on each draw to the inner width, so a resized label rewraps.
  const auto lines = wrap_lines(text_, w() - 2 * kPad, text_width);
  int baseline = y() + kPad + fl_height() - fl_descent();
  for (const std::string& line : lines) {
    // Rounded to the nearest pixel for centring.
    const int width = static_cast<int>(text_width(line) + 0.5);
    const int left = centred_ ? x() + (w() - width) / 2 : x() + kPad;
    fl_draw(line.data(), static_cast<int>(line.size()), left, baseline);
    baseline += fl_height();
  }
  fl_pop_clip();
}

void draw_box_icon(Icon icon, int x, int y) {
  const char* mark = nullptr;
  Fl_Color fill = FL_WHITE;
  Fl_Color ink = FL_WHITE;
  switch (icon) {
    case Icon::None:
      return;
    case Icon::Information:
      fill = fl_rgb_color(0, 90, 200);
      mark = "i";
      break;
    case Icon::Critical:
      fill = fl_rgb_color(210, 30, 30);
      mark = "×";
      break;
    case Icon::Exclamation:
      fill = fl_rgb_color(250, 200, 0);
      ink = FL_BLACK;
      mark = "!";
      break;
  }
  // The exclamation mark sits in a triangle, the other marks in a circle, all within the 32-pixel
  // square.
  if (icon == Icon::Exclamation) {
    fl_color(fill);
    fl_polygon(x + 16, y + 1, x + 31, y + 30, x + 1, y + 30);
    fl_color(FL_BLACK);
    fl_loop(x + 16, y + 1, x + 31, y + 30, x + 1, y + 30);
  } else {
    fl_color(fill);
    fl_pie(x, y, 32, 32, 0, 360);
    fl_color(FL_BLACK);
    fl_arc(x, y, 32, 32, 0, 360);
  }
  fl_color(ink);
  fl_font(FL_HELVETICA_BOLD, 20);
  const int width = static_cast<int>(text_width(mark) + 0.5);
  // The mark is centred on the column x + 16; the triangle's lower baseline puts its mark in the
  // wider lower part.
  fl_draw(mark, x + 16 - width / 2, y + (icon == Icon::Exclamation ? 27 : 24));
}

RgbImage capture_window(Fl_Window& w) {
  RgbImage image;
  // An image of width 0 tells callers there is nothing; snapshot checks that.
  if (!w.shown()) return image;
  w.wait_for_expose();
  // Let the server send what its last changes exposed (a box that closed
  // over the window), then draw it.
  sync_display();
  // Handles the exposures just synced, then draws them, so the read sees current pixels.
  Fl::check();
  Fl::flush();
  if (!w.shown()) return image;  // the events just handled closed it
  // fl_read_image reads from the current drawable, which must be this window.
  w.make_current();
  // fl_read_image allocates the buffer itself when given none; unique_ptr of an array frees it.
  std::unique_ptr<unsigned char[]> data(fl_read_image(nullptr, 0, 0, w.w(), w.h()));
  if (!data) return image;
  image.width = w.w();
  image.height = w.h();
  // Three bytes a pixel, row after row; the size_t cast keeps width times height out of int range.
  image.pixels.assign(data.get(), data.get() + static_cast<std::size_t>(w.w()) * w.h() * 3);
  return image;
}

}  // namespace zq::ui::window
