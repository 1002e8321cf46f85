#pragma once
#include <sys/types.h>

extern "C" {
// Number of characters in a NUL-terminated UTF-8 text; -1 when it is not valid UTF-8
// (bad lead or continuation byte, truncated sequence, overlong form, surrogate, > U+10FFFF).
ssize_t utf8_length(const char* src);
}
