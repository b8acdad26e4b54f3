// Shared pieces of the fuzz targets: a private scratch folder for the files a
// target makes, and a check that stops the run when a property fails.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zq::fuzz {

// A folder of this process below TMPDIR (made once, removed at exit).
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    namespace fs = std::filesystem;
    const fs::path p = fs::temp_directory_path() / ("zq_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p.string() + "/";
  }();
  // Registered after the name is made, so the removal runs before the name
  // is destroyed at exit.
  static const bool removal = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_folder(), ec);
    });
    return true;
  }();
  (void)removal;
  return folder;
}

// A failed property is a crash, so that the fuzzer keeps the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace zq::fuzz
