#pragma once
// Readable, unique names for the rows of a parameterised table, so that ctest -R and
// --gtest_filter select them by what they test.
#include <cctype>
#include <cstddef>
#include <string>

namespace zeltest {

// The row's text reduced to letters, digits and single underscores (at most 40 of them),
// then the row's index.
inline std::string ParamName(const std::string& text, size_t index) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty()) out = "empty";
  return out + "_" + std::to_string(index);
}

}  // namespace zeltest
