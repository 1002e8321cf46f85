#pragma once
// Pattern searches over header and body texts of the XCAP exchanges.
#include <string>

class RegEx {
 public:
  // Longer texts are not searched: the library's matcher recurses once per character matched
  // and would overflow the stack on a long answer.
  static constexpr size_t kMaxText = 4096;

  // ECMAScript pattern, first match: out gets the last sub-match (the whole match for a
  // pattern without groups). False, out unchanged, when nothing matches, the pattern does not
  // compile or the text is too long.
  static bool Find(const std::string& pattern, const std::string& text, std::string& out);
  // The same with case ignored.
  static bool FindICase(const std::string& pattern, const std::string& text, std::string& out);
};
