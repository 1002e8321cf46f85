#pragma once
#include <string>

namespace msgtest {

// Test texts are written with "\n"; CPIM and SIP want CR LF.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace msgtest
