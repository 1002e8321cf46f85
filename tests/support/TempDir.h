#pragma once
#include <string>

namespace zeltest {

// A fresh directory under /tmp, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return mPath; }
  // Writes a file relative to the directory, making parent folders.
  std::string Write(const std::string& relative, const std::string& content) const;

 private:
  std::string mPath;
};

// A directory of this process's own, for files a test must name by path: test processes run
// side by side, so a fixed name under /tmp would be written by one while another reads it.
inline const std::string& ProcessTempDir() {
  static const TempDir dir;
  return dir.path();
}

// Content of a fixture under tests/data.
std::string ReadTestData(const std::string& relative);

}  // namespace zeltest
