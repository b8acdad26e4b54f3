// The program's version, major.minor.revision, fixed by the build through
// the compile definitions ZQ_VERSION_MAJOR, ZQ_VERSION_MINOR and
// ZQ_VERSION_PATCH.
#pragma once

#include <string>

#ifndef ZQ_VERSION_MAJOR
#error "the build must define ZQ_VERSION_MAJOR, ZQ_VERSION_MINOR and ZQ_VERSION_PATCH"
#endif

namespace zq::env {

struct Version {
  int major;
  int minor;
  int revision;
};

inline constexpr Version kProgramVersion{ZQ_VERSION_MAJOR, ZQ_VERSION_MINOR, ZQ_VERSION_PATCH};

// "major.minor.revision", each a decimal number, e.g. "1.0.0".
inline std::string version_text(const Version& v = kProgramVersion) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.revision);
}

}  // namespace zq::env
