/*
 * Gives tests a scratch directory to write files into and reads fixtures whole; a directory or
 * fixture that cannot be had throws std::runtime_error.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zeltest {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/zeltest.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  mPath = tmpl;
}

TempDir::~TempDir() {
  // Passing ec keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(mPath, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(mPath) / relative;
  std::filesystem::create_directories(p.parent_path());
  // Replaces an existing file; closed on return, so the caller finds the content flushed.
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p.string();
}

std::string ReadTestData(const std::string& relative) {
  std::ifstream in(std::string(ZEL_TEST_DATA_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing test data " + relative);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zeltest
