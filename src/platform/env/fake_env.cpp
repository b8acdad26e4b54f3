/*
 * Wraps the real POSIX environment so that tests keep real files but control everything else. Each
 * overridden file operation first asks hook(), which forwards to the public fail_hook, and calls
 * the PosixEnv version only when that succeeds; otherwise the failed Status is returned unchanged.
 * The registry is an in-memory one inside HookedRegistry, whose writes reach the same hook through
 * a lambda bound to this FakeEnv. Time, sleeps, program starts and program runs are answered from
 * fields the test sets, and the sleep count, started commands and runs are recorded for the test
 * to inspect.
 */
#include "platform/env/fake_env.h"

#include <memory>
#include <optional>
#include <utility>

namespace zq::env {

namespace {

// The in-memory registry with the environment's failure hook before each
// write ("save_setting", "delete_setting", "set_machine_value"; the path
// names the setting as app\section\key, or key path\name).
class HookedRegistry final : public Registry {
 public:
  using Hook = std::function<Status(const char* op, const std::string& path)>;
  explicit HookedRegistry(Hook hook) : hook_(std::move(hook)) {}

  std::string get_setting(std::string_view app, std::string_view section, std::string_view key,
                          std::string_view def) override {
    return inner_->get_setting(app, section, key, def);
  }
  Status save_setting(std::string_view app, std::string_view section, std::string_view key,
                      std::string_view value) override {
    // The hook sees the joined name, e.g. ("app", "sec", "key") gives app\sec\key, and a failed
    // Status is returned without touching inner_.
    Status s = hook_("save_setting", name(app, section, key));
    return s.ok() ? inner_->save_setting(app, section, key, value) : s;
  }
  SettingPairs get_all_settings(std::string_view app, std::string_view section) override {
    return inner_->get_all_settings(app, section);
  }
  Status delete_setting(std::string_view app, std::string_view section,
                        std::string_view key) override {
    Status s = hook_("delete_setting", name(app, section, key));
    return s.ok() ? inner_->delete_setting(app, section, key) : s;
  }
  std::optional<std::string> get_machine_value(std::string_view path,
                                               std::string_view value_name) override {
    return inner_->get_machine_value(path, value_name);
  }
  Status set_machine_value(std::string_view path, std::string_view value_name,
                           std::string_view value) override {
    // An empty third part makes name() leave out the last separator, so key path P and value N
    // give P\N.
    Status s = hook_("set_machine_value", name(path, value_name, {}));
    return s.ok() ? inner_->set_machine_value(path, value_name, value) : s;
  }

 private:
  static std::string name(std::string_view a, std::string_view b, std::string_view c) {
    std::string n = std::string(a) + "\\" + std::string(b);
    if (!c.empty()) n.append("\\").append(c);
    return n;
  }

  Hook hook_;
  std::unique_ptr<Registry> inner_ = new_memory_registry();
};

}  // namespace

// The lambda goes through hook() on every call, so a fail_hook assigned after construction still
// reaches the registry's writes.
FakeEnv::FakeEnv()
    : PosixEnv(std::make_unique<HookedRegistry>(
          [this](const char* op, const std::string& path) { return hook(op, path); })) {}

// Without a fail_hook every operation proceeds: the default Status is the same value free_space
// returns on success.
Status FakeEnv::hook(const char* op, const std::string& path) {
  return fail_hook ? fail_hook(op, path) : Status();
}

// *kind is set to kNothing before the hook, so the caller gets a defined kind even when an
// injected failure skips the real look.
Status FakeEnv::look(const std::string& path, PathKind* kind) {
  *kind = PathKind::kNothing;
  Status s = hook("look", path);
  return s.ok() ? PosixEnv::look(path, kind) : s;
}

Status FakeEnv::list_dir(const std::string& folder, std::string_view pattern, Listing* out,
                         ListKind kind) {
  *out = Listing();
  Status s = hook("list", folder);
  return s.ok() ? PosixEnv::list_dir(folder, pattern, out, kind) : s;
}

Status FakeEnv::copy_file(const std::string& from, const std::string& to, bool overwrite) {
  Status s = hook("copy", from);
  return s.ok() ? PosixEnv::copy_file(from, to, overwrite) : s;
}

Status FakeEnv::copy_open_file(OpenFile& from, const std::string& to, bool overwrite) {
  Status s = hook("copy", from.path());
  return s.ok() ? PosixEnv::copy_open_file(from, to, overwrite) : s;
}

Status FakeEnv::sync_file(int fd, const std::string& path) {
  Status s = hook("sync", path);
  return s.ok() ? PosixEnv::sync_file(fd, path) : s;
}

Status FakeEnv::sync_folder(const std::string& folder) {
  Status s = hook("sync_folder", folder);
  return s.ok() ? PosixEnv::sync_folder(folder) : s;
}

Status FakeEnv::move_file(const std::string& from, const std::string& to, bool replace) {
  Status s = hook("move", from);
  return s.ok() ? PosixEnv::move_file(from, to, replace) : s;
}

Status FakeEnv::delete_file(const std::string& path) {
  Status s = hook("delete", path);
  return s.ok() ? PosixEnv::delete_file(path) : s;
}

Status FakeEnv::create_folder(const std::string& path) {
  Status s = hook("create_folder", path);
  return s.ok() ? PosixEnv::create_folder(path) : s;
}

Status FakeEnv::write_file(const std::string& path, std::string_view contents, unsigned mode) {
  Status s = hook("write", path);
  return s.ok() ? PosixEnv::write_file(path, contents, mode) : s;
}

// The injected failure comes first, then the longest configured prefix that ends at a path
// boundary. With "/data" set, "/data" and "/data/x" match but "/database" does not; with "/data/x"
// also set, "/data/x/y" takes the "/data/x" figure. Only when no prefix matches is the real file
// system asked.
Status FakeEnv::free_space(const std::string& path, std::uint64_t* bytes) {
  if (Status s = hook("free_space", path); !s.ok()) return s;
  const std::uint64_t* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& [folder, free] : free_space_) {
    // A prefix counts only if the path ends right after it, the next character is '/', or the
    // prefix itself ends in '/'.
    bool below = path.compare(0, folder.size(), folder) == 0 &&
                 (path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/');
    if (below && (best == nullptr || folder.size() >= best_len)) {
      best = &free;
      best_len = folder.size();
    }
  }
  if (best) {
    *bytes = *best;
    return Status();
  }
  return PosixEnv::free_space(path, bytes);
}

std::string FakeEnv::program_folder() {
  return program_folder_.empty() ? PosixEnv::program_folder() : program_folder_;
}

std::string FakeEnv::current_folder() {
  return current_folder_.empty() ? PosixEnv::current_folder() : current_folder_;
}

// No real waiting happens: the clock advances one second per call and on_sleep gets the running
// count, e.g. 3 on the third sleep, so a test can change state mid-wait.
void FakeEnv::sleep_one_second() {
  now_ = add_seconds(now_, 1);
  ++sleeps_;
  if (on_sleep) on_sleep(sleeps_);
}

Status FakeEnv::start_program(const Command& cmd) {
  started_.push_back(cmd);
  return start_result;
}

// The run is recorded before the branch, so runs() lists real runs too. With a handler set, *out
// is reset and the handler fills it, and limit is not passed on.
Status FakeEnv::run_program(const Command& cmd, std::string_view input,
                            std::chrono::milliseconds limit, ProgramOutput* out) {
  runs_.push_back({cmd, std::string(input)});
  if (!run_handler) return PosixEnv::run_program(cmd, input, limit, out);
  *out = ProgramOutput{};
  return run_handler(cmd, input, out);
}

}  // namespace zq::env
