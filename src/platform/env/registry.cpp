/*
 * Implements both Registry kinds on top of RegistryStore. MemoryRegistry keeps one store for its
 * whole lifetime, while FileRegistry keeps only the path and loads the file anew on every call.
 * Reads load without a lock and rely on atomic_write, so a reader sees either the old or the new
 * whole file. Writes go through change, which makes the folder, takes FileLock, loads, edits and
 * replaces the file. Machine values are checked against CP932 before either kind touches its
 * store.
 */
#include "platform/env/registry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/env/path.h"
#include "platform/env/posix_file.h"
#include "platform/env/registry_store.h"
#include "platform/env/text.h"

namespace zq::env {

namespace {

using internal::RegistryStore;

// Refuses with EILSEQ, quoting the value, when utf8_to_cp932 gives no result; both registries call
// it before changing anything, so a refused value leaves store and file untouched.
Status check_machine_value(std::string_view value) {
  if (!utf8_to_cp932(value)) {
    return Status(EILSEQ, "値 '" + std::string(value) + "' にはシフト JIS で表せない文字があるため、レジストリに書き込めません。");
  }
  return Status();
}

// The failure of a deletion that found nothing (`key` empty: the section).
Status missing_setting(std::string_view app, std::string_view section, std::string_view key) {
  // Uses the caller's spelling: app "A", section "S", key "K" gives A\S\K, and an empty key gives
  // the section name A\S.
  std::string name = std::string(app) + "\\" + std::string(section);
  if (key.empty()) return Status(ENOENT, "レジストリにセクション '" + name + "' がありません。");
  name.append("\\").append(key);
  return Status(ENOENT, "レジストリに設定 '" + name + "' がありません。");
}

// Nothing is read from or written to disk, so only set_machine_value can fail here.
class MemoryRegistry final : public Registry {
 public:
  std::string get_setting(std::string_view app, std::string_view section, std::string_view key,
                          std::string_view def) override {
    const std::string* v = store_.find_setting(app, section, key);
    return v ? *v : std::string(def);
  }
  Status save_setting(std::string_view app, std::string_view section, std::string_view key,
                      std::string_view value) override {
    store_.save_setting(app, section, key, value);
    return Status();
  }
  SettingPairs get_all_settings(std::string_view app, std::string_view section) override {
    return store_.all_settings(app, section);
  }
  Status delete_setting(std::string_view app, std::string_view section,
                        std::string_view key) override {
    if (store_.delete_setting(app, section, key)) return Status();
    return missing_setting(app, section, key);
  }
  std::optional<std::string> get_machine_value(std::string_view path,
                                               std::string_view name) override {
    const std::string* v = store_.find_machine(path, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  Status set_machine_value(std::string_view path, std::string_view name,
                           std::string_view value) override {
    Status s = check_machine_value(value);
    if (s.ok()) store_.set_machine(path, name, value);
    return s;
  }

 private:
  RegistryStore store_;
};

// Holds an exclusive lock on "<registry>.lock" while a write reads, changes
// and replaces the file, so two programs saving at once lose no setting.
class FileLock {
 public:
  // The lock lives on a separate file because atomic_write renames a new file over the registry,
  // and a lock on the registry itself would stay with the replaced file.
  explicit FileLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.get() >= 0) ::flock(fd_.get(), LOCK_EX);
  }
  ~FileLock() {
    if (fd_.get() >= 0) ::flock(fd_.get(), LOCK_UN);
  }

 private:
  internal::Fd fd_;
};

// Every call builds a fresh RegistryStore from the file, so changes made by other processes are
// seen at once.
class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(std::string path) : path_(std::move(path)) {}

  std::string get_setting(std::string_view app, std::string_view section, std::string_view key,
                          std::string_view def) override {
    RegistryStore store;
    // Any load failure, a corrupt file included, gives the default rather than an error.
    if (!load(&store).ok()) return std::string(def);
    const std::string* v = store.find_setting(app, section, key);
    return v ? *v : std::string(def);
  }
  Status save_setting(std::string_view app, std::string_view section, std::string_view key,
                      std::string_view value) override {
    return change([&](RegistryStore& s) {
      s.save_setting(app, section, key, value);
      return true;
    });
  }
  SettingPairs get_all_settings(std::string_view app, std::string_view section) override {
    RegistryStore store;
    if (!load(&store).ok()) return {};
    return store.all_settings(app, section);
  }
  Status delete_setting(std::string_view app, std::string_view section,
                        std::string_view key) override {
    // The ENOENT status is built before the edit but returned only when the store reports nothing
    // deleted; then the file is not rewritten.
    return change([&](RegistryStore& s) { return s.delete_setting(app, section, key); },
                  missing_setting(app, section, key));
  }
  std::optional<std::string> get_machine_value(std::string_view path,
                                               std::string_view name) override {
    RegistryStore store;
    if (!load(&store).ok()) return std::nullopt;
    const std::string* v = store.find_machine(path, name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  Status set_machine_value(std::string_view path, std::string_view name,
                           std::string_view value) override {
    // Checked before change, so a refused value neither creates the folder nor takes the lock.
    Status s = check_machine_value(value);
    if (!s.ok()) return s;
    return change([&](RegistryStore& st) {
      st.set_machine(path, name, value);
      return true;
    });
  }

 private:
  // A missing file is an empty registry.
  Status load(RegistryStore* store) const {
    std::string text;
    Status s = internal::read_whole_file(path_, &text);
    if (!s.ok()) {
      // ENOENT alone means an empty registry; any other read error reaches the caller and, through
      // change, stops a write.
      if (s.code() == ENOENT) {
        *store = RegistryStore();
        return Status();
      }
      return s;
    }
    auto parsed = RegistryStore::parse(text);
    // Because this fails, change stops before atomic_write, which is how a corrupt file is kept
    // rather than overwritten.
    if (!parsed) return Status(EBADMSG, "レジストリ ファイル '" + path_ + "' の内容が壊れているため、読み書きできません。");
    *store = std::move(*parsed);
    return Status();
  }

  // Loads, applies `edit` and replaces the file; when `edit` changed nothing
  // (false), the file stays and `unchanged` is the outcome.
  template <typename Edit>
  Status change(Edit edit, const Status& unchanged = Status()) {
    // The folder comes first because the lock file lives beside the registry file.
    std::string folder = parent_folder(path_);
    if (!folder.empty()) {
      Status s = internal::make_folders(folder, 0700);
      if (!s.ok()) return s;
    }
    // Locking before load makes the read, edit and replace one step against other writers; the
    // lock is held until after the rename.
    FileLock lock(path_);
    RegistryStore store;
    Status s = load(&store);
    if (!s.ok()) return s;
    // An edit that reports false skips the write, so deleting an absent key leaves the file as it
    // was.
    if (!edit(store)) return unchanged;
    return internal::atomic_write(path_, store.serialize(), 0600);
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<Registry> new_memory_registry() { return std::make_unique<MemoryRegistry>(); }

std::unique_ptr<Registry> new_file_registry(std::string path) {
  return std::make_unique<FileRegistry>(std::move(path));
}

std::string default_registry_path() {
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  // ZQ_REGISTRY wins over XDG_CONFIG_HOME, which wins over HOME; an empty variable counts as
  // unset.
  if (std::string p = env("ZQ_REGISTRY"); !p.empty()) return p;
  if (std::string x = env("XDG_CONFIG_HOME"); !x.empty()) return join_path(x, "zq/registry");
  std::string home = env("HOME");
  if (home.empty()) {
    // No HOME (started by a service): the account's home folder.
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // If the lookup fails, home stays empty and the relative part is joined to it as is.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found) home = pw.pw_dir;
  }
  return join_path(home, ".config/zq/registry");
}

}  // namespace zq::env
