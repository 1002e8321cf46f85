#pragma once
// The stack's byte string: binary safe (may hold NUL bytes), backed by std::string.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>

namespace resip {

class Data {
 public:
  using size_type = std::size_t;
  static constexpr size_type npos = std::string::npos;

  enum EncodingType { BINARY, BASE64, HEX };

  Data() = default;
  Data(const char* str) : mStr(str ? str : "") {}  // NOLINT: implicit by design
  Data(const char* buf, size_type len) : mStr(buf ? buf : "", buf ? len : 0) {}
  Data(const unsigned char* buf, size_type len)
      : mStr(buf ? reinterpret_cast<const char*>(buf) : "", buf ? len : 0) {}
  Data(const std::string& s) : mStr(s) {}    // NOLINT
  Data(std::string&& s) : mStr(std::move(s)) {}  // NOLINT
  // Decimal text of an integer; a char is the one-character text.
  explicit Data(int v);
  explicit Data(unsigned int v);
  explicit Data(long v);
  explicit Data(unsigned long v);
  explicit Data(long long v);
  explicit Data(unsigned long long v);
  explicit Data(char c) : mStr(1, c) {}
  // n copies of c.
  Data(size_type n, char c) : mStr(n, c) {}

  // The shared empty text (function-local, so usable during static initialisation).
  static const Data& Empty();

  // Encoded text of any streamable object.
  template <typename T>
  static Data from(const T& x) {
    std::ostringstream os;
    os << x;
    return Data(os.str());
  }

  size_type size() const { return mStr.size(); }
  size_type length() const { return mStr.size(); }
  bool empty() const { return mStr.empty(); }
  const char* data() const { return mStr.data(); }
  const char* c_str() const { return mStr.c_str(); }
  const char* begin() const { return mStr.data(); }
  const char* end() const { return mStr.data() + mStr.size(); }
  char* begin() { return &mStr[0]; }
  char* end() { return &mStr[0] + mStr.size(); }
  void clear() { mStr.clear(); }
  void reserve(size_type n) { mStr.reserve(n); }
  void resize(size_type n, char fill = '\0') { mStr.resize(n, fill); }
  // Drops everything from `len` on.
  Data& truncate(size_type len) {
    if (len < mStr.size()) mStr.resize(len);
    return *this;
  }

  char operator[](size_type i) const { return mStr[i]; }
  char& operator[](size_type i) { return mStr[i]; }
  char at(size_type i) const { return mStr.at(i); }

  const std::string& str() const { return mStr; }
  std::string& str() { return mStr; }
  operator const std::string&() const { return mStr; }  // NOLINT

  Data& append(const char* buf, size_type len) {
    mStr.append(buf, len);
    return *this;
  }
  Data& operator+=(const Data& d) {
    mStr += d.mStr;
    return *this;
  }
  Data& operator+=(const char* s) {
    if (s) mStr += s;
    return *this;
  }
  Data& operator+=(char c) {
    mStr += c;
    return *this;
  }

  // Search and slices; positions are byte offsets, npos when absent.
  size_type find(const Data& what, size_type start = 0) const { return mStr.find(what.mStr, start); }
  size_type find(char c, size_type start = 0) const { return mStr.find(c, start); }
  size_type rfind(char c, size_type start = npos) const { return mStr.rfind(c, start); }
  Data substr(size_type first, size_type count = npos) const;
  bool prefix(const Data& pre) const;
  bool postfix(const Data& post) const;

  // Codecs.
  // RFC 4648 base64 without line breaks; the URL-safe form uses "-", "_" and "." as fill.
  Data base64encode(bool useUrlSafe = false) const;
  // Decodes either alphabet; fill ("=" or ".") and characters outside the alphabet are skipped.
  Data base64decode() const;
  Data hex() const;      // lower-case hex digits
  Data fromHex() const;  // inverse of hex(); stops at the first non-hex pair
  Data md5(EncodingType type = HEX) const;

  // Percent-escaping: every byte in `toEscape` becomes "%XX" (upper-case hex); a "%"
  // already followed by two hex digits passes unchanged.
  std::ostream& escapeToStream(std::ostream& os, const std::bitset<256>& toEscape) const;
  Data escaped(const std::bitset<256>& toEscape) const;
  Data urlEncoded() const;
  Data urlDecoded() const;
  // Printable form for logs: control and non-ASCII bytes as "\xNN", CR/LF/tab as \r \n \t.
  Data escaped() const;
  static std::bitset<256> toBitset(const Data& chars);

  // Numbers from the leading text.
  int convertInt() const;              // optional blanks and sign, then digits; 0 when none
  unsigned long convertUnsignedLong() const;
  uint64_t convertUInt64() const;      // blanks and one "+" skipped; no overflow check
  size_t convertSize() const { return static_cast<size_t>(convertUInt64()); }

  // Case (ASCII letters only, in place).
  Data& lowercase();
  Data& uppercase();
  // Lower-cases the scheme: the text up to the first ":" (the whole text when none).
  Data& schemeLowercase();

  size_t hash() const;
  size_t caseInsensitiveHash() const;

  bool isEqualNoCase(const Data& other) const;

  friend bool operator==(const Data& a, const Data& b) { return a.mStr == b.mStr; }
  friend bool operator!=(const Data& a, const Data& b) { return a.mStr != b.mStr; }
  friend bool operator==(const Data& a, const char* b) { return a.mStr == (b ? b : ""); }
  friend bool operator!=(const Data& a, const char* b) { return !(a == b); }
  friend bool operator==(const char* a, const Data& b) { return b == a; }
  friend bool operator!=(const char* a, const Data& b) { return !(b == a); }
  friend bool operator==(const Data& a, const std::string& b) { return a.mStr == b; }
  friend bool operator!=(const Data& a, const std::string& b) { return a.mStr != b; }
  friend bool operator==(const std::string& a, const Data& b) { return a == b.mStr; }
  friend bool operator!=(const std::string& a, const Data& b) { return a != b.mStr; }
  // Byte order (unsigned), shorter prefix first.
  friend bool operator<(const Data& a, const Data& b) { return a.mStr < b.mStr; }
  friend bool operator>(const Data& a, const Data& b) { return b.mStr < a.mStr; }
  friend bool operator<=(const Data& a, const Data& b) { return !(b.mStr < a.mStr); }
  friend bool operator>=(const Data& a, const Data& b) { return !(a.mStr < b.mStr); }

  friend Data operator+(const Data& a, const Data& b) {
    Data r(a);
    r += b;
    return r;
  }
  friend Data operator+(Data&& a, const Data& b) {
    a += b;
    return std::move(a);
  }
  friend Data operator+(const Data& a, const char* b) {
    Data r(a);
    r += b;
    return r;
  }
  friend Data operator+(Data&& a, const char* b) {
    a += b;
    return std::move(a);
  }
  friend Data operator+(const char* a, const Data& b) {
    Data r(a);
    r += b;
    return r;
  }
  friend Data operator+(const Data& a, char c) {
    Data r(a);
    r += c;
    return r;
  }

 private:
  friend class DataBuffer;
  std::string mStr;
};

std::ostream& operator<<(std::ostream& os, const Data& d);

bool isEqualNoCase(const Data& a, const Data& b);

// Ordering ignoring ASCII case, for maps keyed by names.
struct DataCaseInsensitiveLess {
  bool operator()(const Data& a, const Data& b) const;
};

}  // namespace resip

namespace std {
template <>
struct hash<resip::Data> {
  size_t operator()(const resip::Data& d) const { return d.hash(); }
};
}  // namespace std
