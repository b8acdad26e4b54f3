// A fresh folder below the system's temporary folder (or below `base`),
// removed with all its contents when the object goes.
#pragma once

#include <string>

namespace zq::test {

class TempDir {
 public:
  // Below the system's temporary folder when `base` is empty. Throws when
  // the folder cannot be made.
  explicit TempDir(const std::string& base = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes `content` to file(name) and gives its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace zq::test
