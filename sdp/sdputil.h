#pragma once
// Text helpers shared by the SDP code.
#include <string>
#include <vector>

namespace sdputil {

// The pieces between separators, as successive getline reads give them: an empty text
// gives none, two separators in a row an empty piece, a trailing separator no last piece.
// Pieces are not trimmed.
std::vector<std::string> split(std::string& text, char separator);

// RFC 4648 Base64 with "=" padding and no line breaks into a new NUL-terminated array of
// (length / 3 * 3 + 3) * 4 / 3 + 1 bytes, which the caller frees with delete[]. Returns 1.
int base64Encode(const unsigned char* input, unsigned char** output, unsigned length);

}  // namespace sdputil
