#pragma once
// The stack's byte string: binary safe (may hold NUL bytes). Short texts live inside the
// object; a parser may make a Data that borrows bytes which outlive it (a header value
// inside its message's receive buffer) instead of copying them. Every copy or move of a
// borrowed Data holds its own bytes, and so does a borrowed Data itself once it is changed
// or asked for c_str().
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>

#include "rutil/LargeBlock.h"

namespace resip {

class Data {
 public:
  using size_type = std::size_t;
  static constexpr size_type npos = std::string::npos;

  enum EncodingType { BINARY, BASE64, HEX };
  enum BorrowEnum { Borrow };

  Data() noexcept : mBuf(mLocal.bytes), mSize(0) { mLocal.bytes[0] = 0; }
  Data(const char* str) : Data() {  // NOLINT: implicit by design
    if (str) assign(str, std::strlen(str));
  }
  Data(const char* buf, size_type len) : Data() { if (buf) assign(buf, len); }
  Data(const unsigned char* buf, size_type len) : Data() {
    if (buf) assign(reinterpret_cast<const char*>(buf), len);
  }
  Data(const std::string& s) : Data() { assign(s.data(), s.size()); }  // NOLINT
  // The bytes are not copied: they must outlive this Data (copies and moves own theirs).
  Data(BorrowEnum, const char* buf, size_type len) noexcept : Data() {
    if (buf != nullptr && len != 0) {
      mBuf = const_cast<char*>(buf);
      mSize = static_cast<uint32_t>(len);
      mLocal.capacity = 0;
    }
  }
  // Makes this Data borrow the bytes, as the constructor above.
  Data& borrow(const char* buf, size_type len) noexcept {
    release();
    if (buf != nullptr && len != 0) {
      mBuf = const_cast<char*>(buf);
      mSize = static_cast<uint32_t>(len);
      mLocal.capacity = 0;
    } else {
      mBuf = mLocal.bytes;
      mSize = 0;
      mLocal.bytes[0] = 0;
    }
    return *this;
  }
  // Decimal text of an integer; a char is the one-character text.
  explicit Data(int v);
  explicit Data(unsigned int v);
  explicit Data(long v);
  explicit Data(unsigned long v);
  explicit Data(long long v);
  explicit Data(unsigned long long v);
  explicit Data(char c) : Data() { append(&c, 1); }
  // n copies of c.
  Data(size_type n, char c) : Data() { resize(n, c); }

  Data(const Data& other) : Data() {
    if (other.isLocal()) {
      copyLocal(other);
    } else {
      assign(other.mBuf, other.mSize);
    }
  }
  Data(Data&& other) noexcept : Data() { take(other); }
  Data& operator=(const Data& other) {
    if (this == &other) return *this;
    if (isLocal() && other.isLocal()) {
      copyLocal(other);
      return *this;
    }
    return assign(other.mBuf, other.mSize);
  }
  Data& operator=(Data&& other) noexcept {
    if (this == &other) return *this;
    if (other.isBorrowed()) {
      // The borrowed bytes may lie in this Data's own: copied before they are let go.
      assign(other.mBuf, other.mSize);
      other.clear();
    } else {
      release();
      mBuf = mLocal.bytes;
      mSize = 0;
      take(other);
    }
    return *this;
  }
  Data& operator=(const char* str) { return str ? assign(str, std::strlen(str)) : assign("", 0); }
  Data& operator=(const std::string& s) { return assign(s.data(), s.size()); }
  ~Data() { release(); }

  // The shared empty text (function-local, so usable during static initialisation).
  static const Data& Empty();

  // Encoded text of any streamable object.
  template <typename T>
  static Data from(const T& x) {
    std::ostringstream os;
    os << x;
    return Data(os.str());
  }

  size_type size() const { return mSize; }
  size_type length() const { return mSize; }
  bool empty() const { return mSize == 0; }
  const char* data() const { return mBuf; }
  // Always terminated (a borrowed Data takes a copy of its bytes first).
  const char* c_str() const {
    if (isBorrowed()) own();
    return mBuf;
  }
  const char* begin() const { return mBuf; }
  const char* end() const { return mBuf + mSize; }
  // Bytes to change in place (a borrowed Data takes a copy of its bytes first).
  char* writableData() { return writable(); }
  void clear() {
    if (isBorrowed()) {
      mBuf = mLocal.bytes;
    }
    mSize = 0;
    mBuf[0] = 0;
  }
  void reserve(size_type n) {
    if (isBorrowed() || n > capacity()) growTo(n);
  }
  size_type capacity() const {
    return isLocal() ? kLocalCapacity : (isBorrowed() ? 0 : mLocal.capacity);
  }
  void resize(size_type n, char fill = '\0');
  // Drops everything from `len` on.
  Data& truncate(size_type len) {
    if (len < mSize) resize(len);
    return *this;
  }
  // Whether the bytes are borrowed rather than held.
  bool isBorrowed() const { return !isLocal() && mLocal.capacity == 0; }

  char operator[](size_type i) const { return mBuf[i]; }
  char& operator[](size_type i) { return writable()[i]; }
  char at(size_type i) const;

  std::string_view view() const { return std::string_view(mBuf, mSize); }
  // A copy as a std::string (const, so that it cannot be changed by mistake in place of
  // this Data).
  const std::string str() const { return std::string(mBuf, mSize); }
  operator std::string() const { return std::string(mBuf, mSize); }  // NOLINT

  Data& assign(const char* buf, size_type len) {
    // Inline for the common short text into a Data that holds its bytes inside.
    if (len <= kLocalCapacity && isLocal()) {
      std::memmove(mLocal.bytes, buf, len);
      mSize = static_cast<uint32_t>(len);
      mLocal.bytes[len] = 0;
      return *this;
    }
    return assignOutside(buf, len);
  }
  Data& append(const char* buf, size_type len) {
    if (len == 0) return *this;
    if (isBorrowed() || mSize + len > capacity()) return appendGrowing(buf, len);
    std::memmove(mBuf + mSize, buf, len);
    mSize += static_cast<uint32_t>(len);
    mBuf[mSize] = 0;
    return *this;
  }
  Data& operator+=(const Data& d) { return append(d.mBuf, d.mSize); }
  Data& operator+=(const char* s) { return s ? append(s, std::strlen(s)) : *this; }
  Data& operator+=(const std::string& s) { return append(s.data(), s.size()); }
  Data& operator+=(char c) {
    if (isBorrowed() || mSize + 1 > capacity()) growFor(1);
    mBuf[mSize++] = c;
    mBuf[mSize] = 0;
    return *this;
  }

  // Writing in place after the text: appendRoom(n) makes room for n more bytes and
  // returns where they go; commitAppend(k) then takes k (at most that n) of them as text.
  char* appendRoom(size_type n) {
    if (isBorrowed() || mSize + n > capacity()) growFor(n);
    return mBuf + mSize;
  }
  void commitAppend(size_type n) {
    mSize += static_cast<uint32_t>(n);
    mBuf[mSize] = 0;
  }

  // Search and slices; positions are byte offsets, npos when absent.
  size_type find(const Data& what, size_type start = 0) const {
    return view().find(what.view(), start);
  }
  size_type find(const char* what, size_type start = 0) const { return view().find(what, start); }
  size_type find(char c, size_type start = 0) const { return view().find(c, start); }
  size_type rfind(char c, size_type start = npos) const { return view().rfind(c, start); }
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

  friend bool operator==(const Data& a, const Data& b) {
    return a.mSize == b.mSize && std::memcmp(a.mBuf, b.mBuf, a.mSize) == 0;
  }
  friend bool operator!=(const Data& a, const Data& b) { return !(a == b); }
  friend bool operator==(const Data& a, const char* b) {
    return a.view() == std::string_view(b ? b : "");
  }
  friend bool operator!=(const Data& a, const char* b) { return !(a == b); }
  friend bool operator==(const char* a, const Data& b) { return b == a; }
  friend bool operator!=(const char* a, const Data& b) { return !(b == a); }
  friend bool operator==(const Data& a, const std::string& b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator!=(const Data& a, const std::string& b) { return !(a == b); }
  friend bool operator==(const std::string& a, const Data& b) { return b == a; }
  friend bool operator!=(const std::string& a, const Data& b) { return !(b == a); }
  // Byte order (unsigned), shorter prefix first.
  friend bool operator<(const Data& a, const Data& b) { return a.view() < b.view(); }
  friend bool operator>(const Data& a, const Data& b) { return b < a; }
  friend bool operator<=(const Data& a, const Data& b) { return !(b < a); }
  friend bool operator>=(const Data& a, const Data& b) { return !(a < b); }

  friend Data operator+(const Data& a, const Data& b) {
    Data r;
    r.reserve(a.size() + b.size());
    r += a;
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
  friend Data operator+(Data&& a, char c) {
    a += c;
    return std::move(a);
  }

 private:
  // 19 bytes and the terminator inside the object; the object stays 32 bytes.
  static constexpr size_type kLocalCapacity = 19;

  bool isLocal() const { return mBuf == mLocal.bytes; }
  void release() {
    if (!isLocal() && mLocal.capacity != 0) freeBlock(mBuf, mLocal.capacity);
  }
  // A heap block for capacity bytes and the terminator; a large one is mapped of its own,
  // so that freeing it gives it back to the system.
  static char* allocBlock(size_type capacity);
  static void freeBlock(char* block, size_type capacity) noexcept {
    if (LargeBlock::isLarge(capacity + 1)) {
      LargeBlock::release(block, capacity + 1);
    } else {
      ::operator delete(block);
    }
  }
  // Takes other's bytes (a heap block is handed over), leaving other empty; this Data is
  // empty and holds nothing before. Inline: every move of a Data comes here.
  void take(Data& other) noexcept {
    if (other.isLocal()) {
      mBuf = mLocal.bytes;
      copyLocal(other);
    } else if (other.isBorrowed()) {
      // The bytes may not outlive the moved-from object's owner: hold a copy.
      assign(other.mBuf, other.mSize);
    } else {
      mBuf = other.mBuf;
      mSize = other.mSize;
      mLocal.capacity = other.mLocal.capacity;
    }
    other.mBuf = other.mLocal.bytes;
    other.mSize = 0;
    other.mLocal.bytes[0] = 0;
  }
  // A short text held inside other, into this Data's own bytes (which it uses): the whole
  // buffer in one fixed-size copy, no call.
  void copyLocal(const Data& other) noexcept {
    std::memcpy(mLocal.bytes, other.mLocal.bytes, sizeof mLocal.bytes);
    mSize = other.mSize;
  }
  // Turns a borrowed Data into one holding its bytes.
  void own() const { const_cast<Data*>(this)->growTo(mSize); }
  char* writable() {
    if (isBorrowed()) own();
    return mBuf;
  }
  // Room for at least `capacity` bytes, the text kept; always ends up held, not borrowed.
  void growTo(size_type capacity);
  void growFor(size_type more);
  Data& appendGrowing(const char* buf, size_type len);
  Data& assignOutside(const char* buf, size_type len);

  // Mutable: c_str() of a borrowed Data takes a copy of the bytes, which changes nothing
  // that can be seen.
  mutable char* mBuf;
  mutable uint32_t mSize;
  mutable union Local {
    uint32_t capacity;  // of a heap block; 0 for borrowed bytes
    char bytes[kLocalCapacity + 1];
  } mLocal;
};

static_assert(sizeof(Data) == 32, "a Data is four words");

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
