#pragma once
// Stand-ins for the Android 8-bit and 16-bit strings, as far as the system uses them.
#include <string>

namespace android {

class String16;

class String8 {
 public:
  String8() = default;
  explicit String8(const char* text) : mText(text ? text : "") {}
  // UTF-16 to UTF-8.
  explicit String8(const String16& text);

  const char* string() const { return mText.c_str(); }
  size_t length() const { return mText.size(); }

 private:
  std::string mText;
};

class String16 {
 public:
  String16() = default;
  // UTF-8 to UTF-16; an invalid byte becomes U+FFFD.
  explicit String16(const char* text);

  const char16_t* string() const { return mText.c_str(); }
  size_t size() const { return mText.size(); }

 private:
  std::u16string mText;
};

}  // namespace android
