/*
 * Implements the Ui interface on an X display with FLTK. WindowUi owns one ProgressWindow whose
 * labels and bar mirror a WindowState: each setter updates the state first, pushes it into the
 * widgets, then calls update(), which runs Fl::check so drawing and pending events are handled on
 * the calling thread. Message boxes and file dialogs run nested event loops and call update() once
 * they return. With a snapshot folder, snapshot() captures windows at set moments and appends a
 * row to an index. font_ is declared before window_, so it outlives the window's drawing.
 */
#include "platform/ui/window/window_ui.h"

#include <unistd.h>

#include "platform/ui/window/fltk.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "platform/ui/dialog_path.h"
#include "platform/ui/png_file.h"
#include "platform/ui/window/box_window.h"
#include "platform/ui/window/x_display.h"

namespace zq::ui {
namespace {

using window::px;

// The original form: 5490 × 1710 twips; the kind line at 0,0, 5535 × 495;
// the step line at 0,480, 5535 × 855; the bar at 0,1320, 5535 × 375. The
// lines are a little wider than the window, as there.
constexpr int kWindowW = px(5490);
constexpr int kWindowH = px(1710);
constexpr int kLineW = px(5535);
// Extra drop, on top of the window's own height, when the window is lowered.
constexpr int kLowerBy = px(500);

// Japanese labels for FLTK's file chooser, in the words of the system's own
// open dialog.
void use_japanese_chooser_labels() {
  // These are static labels of the chooser and global texts of FLTK's common dialogs, so once set
  // they apply to every later chooser and dialog.
  Fl_File_Chooser::filename_label = "ファイル名:";
  Fl_File_Chooser::show_label = "種類:";  // the chooser leaves room for a short word only
  Fl_File_Chooser::all_files_label = "すべてのファイル (*)";
  Fl_File_Chooser::custom_filter_label = "種類を入力";
  Fl_File_Chooser::existing_file_label = "このファイルは既に存在します。";
  Fl_File_Chooser::favorites_label = "お気に入り";
  Fl_File_Chooser::add_favorites_label = "お気に入りに追加";
  Fl_File_Chooser::manage_favorites_label = "お気に入りの整理";
  Fl_File_Chooser::filesystems_label = "ファイル システム";
  Fl_File_Chooser::new_directory_label = "新しいフォルダー名:";
  Fl_File_Chooser::new_directory_tooltip = "新しいフォルダーを作成します。";
  Fl_File_Chooser::preview_label = "プレビュー";
  Fl_File_Chooser::save_label = "保存";
  Fl_File_Chooser::hidden_label = "隠しファイルを表示";
  fl_ok = "OK";
  fl_cancel = "キャンセル";
  fl_yes = "はい";
  fl_no = "いいえ";
  fl_close = "閉じる";
}

// The dialog's filter ("Data (*.mdb)|*.mdb|...") in the chooser's form: one
// entry a type, separated by tabs, each with its pattern in parentheses at
// its end ("Data (*.mdb)"). Menu characters in the descriptions are escaped.
std::string chooser_filter(std::string_view filter) {
  // parts starts with one empty entry so the text before the first bar has a home: "A|*.a|B" gives
  // "A", "*.a", "B".
  std::vector<std::string> parts(1);
  for (char c : filter) {
    if (c == '|') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  std::string out;
  // Entries go in description and pattern pairs; a last description without a pattern is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description;
    for (char c : parts[i]) {
      if (c == '/' || c == '\\' || c == '&' || c == '\t') description += '\\';
      description += c;
    }
    std::string pattern = parts[i + 1];
    if (pattern.find(';') != std::string::npos) {  // "*.a;*.b" → "{*.a,*.b}"
      for (char& c : pattern) {
        if (c == ';') c = ',';
      }
      pattern = "{" + pattern + "}";
    }
    const std::string tail = "(" + pattern + ")";
    // "Data (*.mdb)" already ends with "(*.mdb)" and stays as it is; "Data" becomes "Data
    // (*.mdb)", and "Images" with "*.a;*.b" becomes "Images ({*.a,*.b})".
    if (description.size() < tail.size() || description.compare(description.size() - tail.size(), tail.size(), tail) != 0) {
      description += " " + tail;
    }
    if (!out.empty()) out += '\t';
    out += description;
  }
  return out;
}

// Replaces tabs and line breaks with spaces so a text cannot split a row or a field of the
// tab-separated index.
std::string one_field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

bool window_display_usable(std::string* why) { return window::open_display(why); }

WindowUi::ProgressWindow::ProgressWindow()
    : Fl_Window(kWindowW, kWindowH),
      kind(0, 0, kLineW, px(495), true),
      step(0, px(480), kLineW, px(855), false),
      bar(0, px(1320), kLineW, px(375)) {
  // The three controls are members built while the window's group is open, so they are already
  // children; end() closes the group.
  end();
  bar.box(FL_THIN_DOWN_BOX);
  bar.color(FL_BACKGROUND2_COLOR);
  bar.selection_color(fl_rgb_color(0, 0, 128));
  bar.minimum(0);
  bar.maximum(100);
  bar.value(0);
  // The bar stays hidden until set_progress_visible(true).
  bar.hide();
  // Equal minimum and maximum sizes keep the window from being resized.
  size_range(kWindowW, kWindowH, kWindowW, kWindowH);  // a fixed border
}

WindowUi::WindowUi(Options options) : options_(std::move(options)) {
  fl_open_display();  // when window_display_usable() has not opened it yet
  window::use_japanese_font(font_);
  // Without a Japanese font the run goes on; the warning only goes to stderr.
  if (font_.family.empty()) {
    std::fprintf(stderr, "zqvup: no font with Japanese glyphs found; install one (fonts-ipafont-gothic)\n");
  }
  use_japanese_chooser_labels();
  // Replaces the default hide-on-close so a refused close can be ignored.
  window_.callback(on_close, this);
  if (!options_.snapshot_dir.empty()) {
    std::error_code ec;
    // The error_code form does not throw; a folder that cannot be made shows up later as write_png
    // errors.
    std::filesystem::create_directories(options_.snapshot_dir, ec);
  }
}

WindowUi::~WindowUi() {
  window_.hide();
  // Processes the hide so the window leaves the screen before the object is destroyed.
  Fl::check();
}

void WindowUi::on_close(Fl_Widget*, void* data) {
  auto* self = static_cast<WindowUi*>(data);
  if (self->state_.close_refused) return;  // the run is not to be stopped
  self->state_.shown = false;  // no picture: this runs inside the event handling
  self->window_.hide();
}

void WindowUi::update() {
  Fl::check();
}

void WindowUi::snapshot(Fl_Window& w, std::string_view what, std::string_view text) {
  if (options_.snapshot_dir.empty() || !w.shown()) return;
  const RgbImage image = window::capture_window(w);
  // Width 0 means the capture failed or the window closed while pending events were handled.
  if (image.width == 0) return;
  // Named by the process and a count, so that two runs can share the
  // folder; each index line goes out in one write.
  char name[64];
  // %.10s keeps what to ten characters so the name fits in 64; the count starts at 1 in each
  // process, so process 4321's second picture of a box is "4321-002-box.png".
  std::snprintf(name, sizeof name, "%ld-%03d-%.10s.png", static_cast<long>(getpid()), ++snapshots_,
                std::string(what).c_str());
  const std::string dir = options_.snapshot_dir + "/";
  std::string error;
  if (!write_png(dir + name, image, &error)) {
    std::fprintf(stderr, "zqvup: snapshot: %s\n", error.c_str());
    return;
  }
  std::ostringstream line;
  line << name << '\t' << what << '\t' << one_field(w.label() ? w.label() : "") << '\t' << image.width << '\t'
       << image.height << '\t' << one_field(text) << '\n';
  // Opened in append mode for each row, so rows from several processes add to one file.
  std::ofstream index(dir + "snapshots.tsv", std::ios::app);
  index << line.str() << std::flush;
}

void WindowUi::set_caption(std::string_view text) {
  state_.caption = text;
  // copy_label gives the window its own copy of the text.
  window_.copy_label(state_.caption.c_str());
  update();
}

void WindowUi::set_kind_text(std::string_view text) {
  // An unchanged text returns early, which also avoids a second snapshot of the same kind line.
  if (state_.kind_text == text) return;
  state_.kind_text = text;
  window_.kind.text(state_.kind_text);
  update();
  // Clearing the kind line or changing it while hidden takes no picture.
  if (state_.shown && !text.empty()) snapshot(window_, "window", state_.kind_text);
}

void WindowUi::set_step_text(std::string_view text) {
  if (state_.step_text == text) return;
  state_.step_text = text;
  window_.step.text(state_.step_text);
  update();
}

void WindowUi::set_progress_max(int max) {
  // set_max clamps the maximum to 0 or more and lowers progress to fit: progress 80 with a new
  // maximum of 50 becomes 50, so the bar's value is set again as well.
  state_.set_max(max);
  window_.bar.maximum(static_cast<float>(state_.progress_max));
  window_.bar.value(static_cast<float>(state_.progress));
  update();
}

void WindowUi::set_progress(int value) {
  // Clamped to the range 0 to progress_max: 150 with a maximum of 100 gives 100, and -5 gives 0.
  state_.set_value(value);
  window_.bar.value(static_cast<float>(state_.progress));
  update();
}

void WindowUi::set_progress_visible(bool visible) {
  state_.progress_visible = visible;
  if (visible) {
    window_.bar.show();
  } else {
    window_.bar.hide();
  }
  // The whole window is redrawn so the area a hidden bar leaves is painted by the window.
  window_.redraw();
  update();
}

void WindowUi::place() {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_xywh(sx, sy, sw, sh);
  // Centred vertically: on a screen 768 high at 0, a window px(1710) = 114 high gets a top of 384
  // - 57 = 327.
  int top = sy + sh / 2 - window_.h() / 2;
  // Lowered, the top moves down by the height plus px(500) = 33: 327 + 114 + 33 = 474.
  if (lowered_) top += window_.h() + kLowerBy;
  window_.position(sx + sw / 2 - window_.w() / 2, top);
}

void WindowUi::show() {
  // Showing twice does nothing, so the window is placed only when it first appears or after a
  // hide.
  if (state_.shown) return;
  state_.shown = true;
  place();
  window_.show();
  // fl_xid exists only once the window is shown, so the frame hints follow show().
  window::use_fixed_frame(fl_xid(&window_));
  window_.wait_for_expose();
  window_.cursor(busy_ ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);  // a hidden window keeps no pointer
  update();
}

void WindowUi::hide() {
  if (!state_.shown) return;
  // Taken before hiding because capture_window needs a shown window; the step line goes in the
  // index as the text.
  snapshot(window_, "window", state_.step_text);
  state_.shown = false;
  window_.hide();
  update();
}

void WindowUi::set_lowered(bool lowered) {
  lowered_ = lowered;
  // When hidden, the flag takes effect at the next show(), which calls place().
  if (state_.shown) place();
}

void WindowUi::refuse_user_close(bool refuse) { state_.close_refused = refuse; }

int WindowUi::message_box(std::string_view text, std::string_view title, Icon icon, Buttons buttons,
                          int default_answer) {
  window::BoxRequest request{std::string(text), std::string(title), icon, buttons,
                             effective_default(buttons, default_answer)};
  // The lambda captures text by reference; it runs inside run_message_box, while text is still
  // alive.
  const int answer = window::run_message_box(request, [&](Fl_Window& box) { snapshot(box, "box", text); });
  // Lets the progress window repaint what the closed box covered.
  update();
  return answer;
}

FileDialogResult WindowUi::file_dialog(const FileDialogRequest& request) {
  namespace fs = std::filesystem;
  std::string dir = request.initial_dir;
  if (dir.empty()) {
    std::error_code ec;
    // On failure current_path gives an empty path, so dir stays empty.
    dir = fs::current_path(ec).string();
  }
  std::string proposed = request.file_name;
  // Without kFileMustExist, CREATE lets the user type a name that does not exist yet.
  const int type = Fl_File_Chooser::SINGLE |
                   ((request.flags & dialog_flags::kFileMustExist) != 0 ? 0 : Fl_File_Chooser::CREATE);
  const std::string filter = chooser_filter(request.filter);
  // Each pass builds a new chooser; a refused choice shows a box and reopens the chooser in the
  // folder of that choice with its name proposed.
  for (;;) {
    Fl_File_Chooser chooser(dir.c_str(), filter.empty() ? nullptr : filter.c_str(), type,
                            request.title.c_str());
    chooser.preview(0);
    chooser.ok_label("開く");
    if (!proposed.empty()) {
      const fs::path p(proposed);
      // A relative proposed name is taken inside dir.
      chooser.value((p.is_absolute() ? p : fs::path(dir) / p).string().c_str());
    }
    chooser.show();
    // The topmost window is captured only when it is not the progress window.
    if (Fl_Window* top = Fl::first_window(); top != nullptr && top != &window_) {
      top->wait_for_expose();
      snapshot(*top, "dialog", request.title);
    }
    while (chooser.shown()) Fl::wait();
    update();
    // A count of 0 means the chooser closed without a choice, which is reported as cancelled.
    const char* value = chooser.count() > 0 ? chooser.value() : nullptr;
    if (value == nullptr) return FileDialogResult::make_cancelled();
    auto resolved = resolve_dialog_input(value, request);
    if (auto* refusal = std::get_if<DialogRefusal>(&resolved)) {
      message_box(refusal->message, request.title, Icon::Exclamation, Buttons::Ok);
      const fs::path chosen(value);
      if (chosen.has_parent_path()) dir = chosen.parent_path().string();
      proposed = chosen.filename().string();
      continue;
    }
    return FileDialogResult::make_chosen(std::get<std::string>(std::move(resolved)));
  }
}

void WindowUi::beep() { fl_beep(FL_BEEP_DEFAULT); }

void WindowUi::busy(bool on) {
  // Remembered because show() applies it again; a hidden window keeps no pointer.
  busy_ = on;
  window_.cursor(on ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
  update();
}

void WindowUi::pump() { update(); }

}  // namespace zq::ui
