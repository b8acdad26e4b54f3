/*
 * Builds a test layer over a lower SQLite layer with the program's passed-through files and the
 * given hooks, then replaces its xOpen with a static one. That opener finds `wrapped` by casting
 * the vfs pointer back to the Registered object that begins with it. Files opened without a
 * wrapped flag skip the hooks entirely.
 */
#include "support/hooked_vfs.h"

#include <type_traits>

namespace zq::test {

HookedVfs::HookedVfs(const char* name, ChangeHook hook, sqlite3_vfs* lower, int wrapped, ReadHook read,
                     OpenHook open_hook) {
  // The cast in open is sound only if `vfs` sits at offset zero of a standard-layout Registered.
  static_assert(std::is_standard_layout_v<Registered>);
  if (lower == nullptr) lower = sqlite3_vfs_find(nullptr);
  // Injects only: what fails is kept by the program's layer over this one.
  layer_ = db::Layer{lower, db::PassHooks{hook, read, open_hook, false}};
  registered_.vfs = db::layer_over(name, &layer_, db::passed_file_bytes() + lower->szOsFile);
  registered_.vfs.xOpen = open;
  registered_.wrapped = wrapped;
}

HookedVfs::~HookedVfs() {
  // Before unregistering, the lower layer is made the default again, so the engine's default never
  // names a layer that is gone.
  if (sqlite3_vfs_find(nullptr) == vfs()) sqlite3_vfs_register(lower(), 1);
  sqlite3_vfs_unregister(vfs());
}

int HookedVfs::register_vfs(bool as_default) { return sqlite3_vfs_register(vfs(), as_default ? 1 : 0); }

int HookedVfs::open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  const int wrapped = reinterpret_cast<const Registered*>(vfs)->wrapped;
  if (wrapped != 0 && (flags & wrapped) == 0) {
    sqlite3_vfs* lower = db::lower_layer(vfs);
    return lower->xOpen(lower, name, f, flags, out_flags);
  }
  return db::open_passed_file(vfs, name, f, flags, out_flags);
}

}  // namespace zq::test
