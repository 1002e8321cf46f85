#include "sdp/sdputil.h"

#include <sstream>

namespace sdputil {

std::vector<std::string> split(std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, separator)) pieces.push_back(piece);
  return pieces;
}

int base64Encode(const unsigned char* input, unsigned char** output, unsigned length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char* out = new unsigned char[(length / 3 * 3 + 3) * 4 / 3 + 1];
  unsigned pos = 0;
  unsigned i = 0;
  for (; i + 2 < length; i += 3) {
    unsigned v = (input[i] << 16) | (input[i + 1] << 8) | input[i + 2];
    out[pos++] = kAlphabet[(v >> 18) & 63];
    out[pos++] = kAlphabet[(v >> 12) & 63];
    out[pos++] = kAlphabet[(v >> 6) & 63];
    out[pos++] = kAlphabet[v & 63];
  }
  if (i < length) {
    unsigned v = input[i] << 16;
    if (i + 1 < length) v |= input[i + 1] << 8;
    out[pos++] = kAlphabet[(v >> 18) & 63];
    out[pos++] = kAlphabet[(v >> 12) & 63];
    out[pos++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out[pos++] = '=';
  }
  out[pos] = '\0';
  *output = out;
  return 1;
}

}  // namespace sdputil
