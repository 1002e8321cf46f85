#pragma once
// The parsers of the structured model's enumerations: an accepted text matches when it has
// exactly its length and equals it ignoring ASCII letter case; the first match wins.
#include <cstddef>
#include <cstring>

namespace sdpcontainer {
namespace detail {

template <typename E>
struct EnumText {
  const char* text;
  E value;
};

inline bool EqualNoCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <typename E, size_t N>
E ParseEnum(const char* text, const EnumText<E> (&table)[N], E otherwise) {
  if (text == nullptr) return otherwise;
  const size_t length = std::strlen(text);
  for (const EnumText<E>& entry : table) {
    if (std::strlen(entry.text) == length && EqualNoCase(entry.text, text, length)) {
      return entry.value;
    }
  }
  return otherwise;
}

}  // namespace detail
}  // namespace sdpcontainer
