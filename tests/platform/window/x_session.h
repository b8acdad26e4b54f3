// Helpers of the window tests: child processes, a virtual X display (Xvfb)
// and the tests' own X connection, which lists the shown top-level windows
// and sends them what a user or a window manager would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Xlib's macros None and Status would replace names of the program (such as
// Icon::None); they are undone at the end of this header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace zq::test {

inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A child process, ended and reaped when the object goes.
class Child {
 public:
  // quiet: standard output goes to /dev/null.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set_env,
        bool quiet = false) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (set_env.count(entry.substr(0, entry.find('='))) == 0) env_text.push_back(entry);
    }
    for (const auto& [k, v] : set_env) env_text.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit code once the child has ended (-1 for a signal).
  std::optional<int> exit_code() {
    int status = 0;
    if (!exit_code_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Xvfb on a display number it picks itself.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_.emplace(std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             "1024x768x24", "-nolisten", "tcp", "-noreset"},
                    std::map<std::string, std::string>{});
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  const std::string& name() const { return name_; }

 private:
  std::optional<Child> server_;
  std::string name_;
};

struct TopWindow {
  Window id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};

// The test's own connection to the display: lists the shown top-level
// windows and types keys into them.
//
// A box can close between the listing of the windows and the key sent to
// it (its answer came from the key before). The server then answers
// BadWindow (or BadMatch for the focus of a window no longer shown), and
// Xlib's default handler would end the whole test process from the test's
// thread. Those errors mean "the window is gone" here and are ignored; any
// other goes to the handler that was there before.
class XClient {
 public:
  explicit XClient(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    static const XErrorHandler installed = [] {
      previous_handler() = XSetErrorHandler(&XClient::on_error);
      return previous_handler();
    }();
    (void)installed;
  }
  ~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return display_ != nullptr; }

  std::vector<TopWindow> windows() {
    std::vector<TopWindow> out;
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display_, children[i], &a) == 0 || a.map_state != IsViewable) continue;
      out.push_back({children[i], title(children[i]), a.x, a.y, a.width, a.height});
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  void press(Window w, KeySym key) {
    XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = display_;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(display_);
    e.xkey.time = CurrentTime;
    e.xkey.x = e.xkey.y = 1;
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(display_, key);
    XSendEvent(display_, w, True, KeyPressMask, &e);
    e.xkey.type = KeyRelease;
    XSendEvent(display_, w, True, KeyReleaseMask, &e);
    XFlush(display_);
  }

  // The window's Motif hints (flags, functions, decorations, ...), empty
  // when it has none.
  std::vector<long> motif_hints(Window w) {
    const Atom atom = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> hints;
    if (XGetWindowProperty(display_, w, atom, 0, 5, False, atom, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && format == 32) {
      const long* values = reinterpret_cast<const long*>(data);
      hints.assign(values, values + items);
    }
    if (data != nullptr) XFree(data);
    return hints;
  }

  // What a window manager sends when the user clicks the close button.
  void ask_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

 private:
  std::string title(Window w) {
    const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr) {
      text.assign(reinterpret_cast<char*>(data), items);
    }
    if (data != nullptr) XFree(data);
    return text;
  }

  static XErrorHandler& previous_handler() {
    static XErrorHandler handler = nullptr;
    return handler;
  }
  static int on_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadMatch) return 0;
    return previous_handler() != nullptr ? previous_handler()(display, error) : 0;
  }

  Display* display_;
};

}  // namespace zq::test

#undef None
#undef Status
