// Recognition of a file of the folder mode: which kind's password opens it
// and which label its table `data` carries.
#pragma once

#include <string>

namespace zq::rc {

struct RunContext;

struct Recognition {
  // The kind key of the password that opened the file ("datc", "datb",
  // "datd", "date", "data"), turned into "ksoc"/"ksob"/"sonc"/"sonb" for a
  // price-set label; the last kind tried when nothing opened it.
  std::string strkub;
  // The label found in table `data`; empty when the file is left alone.
  std::string label;
  // Why the file is left alone although a password was not the reason: the
  // error of the opening or of reading table `data` (0: no such error).
  int error = 0;
  std::string description;
  // The file was left for a fault of the machine (a lock held past the
  // engine's wait, a failing or full disk, a damaged file, a file that
  // cannot be opened or looked at), not for being none of ours: it is left
  // as it is although it may be one of ours, which fails the run.
  bool left_for_machine_fault = false;
};

// Tries the kinds' passwords in the fixed order (user, standard, learning,
// other settings, design documents); a wrong password (3031) tries the next,
// any other error of the opening ends the tries (and, when it is a fault of
// the machine, marks it left_for_machine_fault). The file is opened into
// db slot 2 and its table `data` into rs slot 4; both slots are closed and
// released again. No error escapes and nothing is shown.
Recognition recognise_kind(RunContext& ctx, const std::string& path);

}  // namespace zq::rc
