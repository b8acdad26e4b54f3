// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zq::env::testing {

class TempDir {
 public:
  explicit TempDir(const char* base = nullptr) {
    std::string tmpl = std::string(base ? base : std::filesystem::temp_directory_path().c_str()) +
                       "/zqenvXXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `contents` to `name` below the folder and gives its path.
  std::string write(const std::string& name, const std::string& contents) const {
    std::string p = *this / name;
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

}  // namespace zq::env::testing
