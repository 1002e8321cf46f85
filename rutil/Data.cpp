/*
 * Implements a byte string whose text lies inside the object, in a heap block of its own, or in
 * borrowed bytes belonging to someone else. mBuf points at the text wherever it lies and mSize
 * counts it; the functions that grow or replace text choose the place and put a zero byte after
 * the end. The conversions to and from base64, hex and escapes read the text and build a new Data,
 * while the case changes get their own bytes through writable() before touching them.
 */
#include "rutil/Data.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <ostream>

#include "rutil/DataStream.h"

namespace resip {

namespace {

const char kHexLower[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";
const char kBase64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for a byte that is no hex digit; callers test for that before combining two digits.
inline int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up stay as they are.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Both alphabets decode through one table; -1 marks bytes outside them.
struct Base64DecodeTable {
  signed char v[256];
  Base64DecodeTable() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 64; ++i) {
      // The alphabets differ only in their last two characters, so '+' and '-' both decode to 62,
      // '/' and '_' to 63.
      v[static_cast<unsigned char>(kBase64Std[i])] = static_cast<signed char>(i);
      v[static_cast<unsigned char>(kBase64Url[i])] = static_cast<signed char>(i);
    }
  }
};

const Base64DecodeTable& decodeTable() {
  static const Base64DecodeTable table;
  return table;
}

template <typename T>
Data unsignedToText(T v) {
  // Filled from the end backwards, as the lowest digit comes first. A 64-bit value has at most 20
  // digits, and the do loop makes 0 come out as "0".
  char buf[24];
  char* p = buf + sizeof(buf);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  return Data(p, static_cast<size_t>(buf + sizeof(buf) - p));
}

template <typename T>
Data signedToText(T v) {
  using U = typename std::make_unsigned<T>::type;
  // Negated in unsigned arithmetic, because the lowest value has no positive counterpart in its
  // own type: for a 32-bit -2147483648 this gives 2147483648 without overflow.
  if (v < 0) return "-" + unsignedToText(static_cast<U>(U(0) - static_cast<U>(v)));
  return unsignedToText(static_cast<U>(v));
}

// Sizes are kept in 32 bits; stopping at 4294967294 leaves room for the closing zero byte, as
// capacity + 1 still fits.
constexpr size_t kMostBytes = 0xffffffffu - 1;

}  // namespace

Data::Data(int v) : Data(signedToText(v)) {}
Data::Data(unsigned int v) : Data(unsignedToText(v)) {}
Data::Data(long v) : Data(signedToText(v)) {}
Data::Data(unsigned long v) : Data(unsignedToText(v)) {}
Data::Data(long long v) : Data(signedToText(v)) {}
Data::Data(unsigned long long v) : Data(unsignedToText(v)) {}

const Data& Data::Empty() {
  // Allocated and never destroyed, so references to it stay valid while other statics are torn
  // down at exit.
  static const Data& empty = *new Data();
  return empty;
}

// The extra byte is for the closing zero. Large or not is decided on capacity + 1, and growTo()
// and appendGrowing() must ask with the same sum to agree on the kind of block.
char* Data::allocBlock(size_type capacity) {
  if (LargeBlock::isLarge(capacity + 1)) return LargeBlock::allocate(capacity + 1);
  return static_cast<char*>(::operator new(capacity + 1));
}

// Makes room for at least the wanted bytes while keeping the text, and leaves borrowed bytes
// behind. A wish below the present size is raised to it, so no text is cut off.
void Data::growTo(size_type wanted) {
  if (wanted < mSize) wanted = mSize;
  if (wanted > kMostBytes) throw std::length_error("resip::Data too long");
  if (wanted <= kLocalCapacity) {
    if (isBorrowed()) {
      // Borrowed bytes lie outside the object: moving them in does not overlap.
      const char* from = mBuf;
      mBuf = mLocal.bytes;
      std::memcpy(mBuf, from, mSize);
      mBuf[mSize] = 0;
    }
    return;
  }
  if (!isLocal() && !isBorrowed() && LargeBlock::isLarge(mLocal.capacity + 1) &&
      LargeBlock::isLarge(wanted + 1)) {
    // A large block grows where it lies, its pages remapped rather than copied.
    mBuf = LargeBlock::resize(mBuf, mLocal.capacity + 1, wanted + 1);
    mLocal.capacity = static_cast<uint32_t>(wanted);
    return;
  }
  char* block = allocBlock(wanted);
  // The text is copied before release() gives up the old bytes, and the new capacity is recorded
  // only after that.
  std::memcpy(block, mBuf, mSize);
  block[mSize] = 0;
  release();
  mBuf = block;
  mLocal.capacity = static_cast<uint32_t>(wanted);
}

void Data::growFor(size_type more) {
  // Compared by subtraction, since mSize + more could itself overflow.
  if (more > kMostBytes - mSize) throw std::length_error("resip::Data too long");
  const size_type needed = mSize + more;
  const size_type cap = capacity();
  // At least doubles the capacity, so many small appends copy each byte only a few times on
  // average: with 100 bytes full, adding 10 asks for 200.
  growTo(needed > 2 * cap ? needed : 2 * cap);
}

Data& Data::appendGrowing(const char* buf, size_type len) {
  if (len > kMostBytes - mSize) throw std::length_error("resip::Data too long");
  const size_type needed = mSize + len;
  const size_type cap = capacity();
  const size_type wanted = needed > 2 * cap ? needed : 2 * cap;
  // Compared as integers, because C++ does not define an order between pointers into unrelated
  // objects.
  const auto from = reinterpret_cast<std::uintptr_t>(buf);
  const auto own = reinterpret_cast<std::uintptr_t>(mBuf);
  const bool inside = from >= own && from <= own + mSize;
  if (wanted <= kLocalCapacity) {
    // Only a borrowed text gets here with room enough inside the object.
    growTo(wanted);
    std::memcpy(mBuf + mSize, buf, len);
  } else if (!inside && !isLocal() && !isBorrowed() && LargeBlock::isLarge(cap + 1) &&
             LargeBlock::isLarge(wanted + 1)) {
    // A large block grows where it lies (growTo): no old and new one at once.
    growTo(wanted);
    std::memcpy(mBuf + mSize, buf, len);
  } else {
    // buf may lie inside the bytes given up here: copy both before letting go.
    char* block = allocBlock(wanted);
    std::memcpy(block, mBuf, mSize);
    std::memcpy(block + mSize, buf, len);
    // If allocBlock() throws above, the old text is still untouched.
    release();
    mBuf = block;
    mLocal.capacity = static_cast<uint32_t>(wanted);
  }
  mSize = static_cast<uint32_t>(needed);
  mBuf[mSize] = 0;
  return *this;
}

// Replaces the text, using the cheapest place that holds it: the room already owned, the bytes
// inside the object, or a new block of exactly len. The new block is filled before the old one is
// released.
Data& Data::assignOutside(const char* buf, size_type len) {
  if (!isBorrowed() && len <= capacity()) {
    // memmove, as buf may overlap the bytes being overwritten.
    std::memmove(mBuf, buf, len);
  } else if (len <= kLocalCapacity) {
    // Borrowed before: the object's own bytes are free.
    std::memcpy(mLocal.bytes, buf, len);
    mBuf = mLocal.bytes;
  } else {
    if (len > kMostBytes) throw std::length_error("resip::Data too long");
    char* block = allocBlock(len);
    std::memcpy(block, buf, len);
    release();
    mBuf = block;
    mLocal.capacity = static_cast<uint32_t>(len);
  }
  mSize = static_cast<uint32_t>(len);
  mBuf[mSize] = 0;
  return *this;
}

void Data::resize(size_type n, char fill) {
  if (n <= mSize) {
    if (isBorrowed()) {
      // A shorter view needs no copy.
      mSize = static_cast<uint32_t>(n);
      own();
      return;
    }
    mSize = static_cast<uint32_t>(n);
    mBuf[mSize] = 0;
    return;
  }
  // Borrowed bytes belong to someone else, so the text moves to its own before the fill is
  // written, however much room there seems to be.
  if (isBorrowed() || n > capacity()) growTo(n);
  std::memset(mBuf + mSize, fill, n - mSize);
  mSize = static_cast<uint32_t>(n);
  mBuf[mSize] = 0;
}

char Data::at(size_type i) const {
  if (i >= mSize) throw std::out_of_range("resip::Data::at");
  return mBuf[i];
}

Data Data::substr(size_type first, size_type count) const {
  if (first >= mSize) return Data();
  const size_type rest = mSize - first;
  // The count is clipped to what is left: from 5 bytes, first 3 and count 10 give the last 2. A
  // start at or past the end gives an empty text.
  return Data(mBuf + first, count < rest ? count : rest);
}

bool Data::prefix(const Data& pre) const {
  // The size test must come first, as it keeps memcmp inside this text. An empty prefix matches
  // everything.
  return pre.size() <= size() && std::memcmp(mBuf, pre.mBuf, pre.size()) == 0;
}

bool Data::postfix(const Data& post) const {
  return post.size() <= size() &&
         std::memcmp(mBuf + size() - post.size(), post.mBuf, post.size()) == 0;
}

Data Data::base64encode(bool useUrlSafe) const {
  const char* alphabet = useUrlSafe ? kBase64Url : kBase64Std;
  // The URL-safe form also changes the fill character: "M" becomes "TQ==" in the standard form and
  // "TQ.." in the other.
  const char fill = useUrlSafe ? '.' : '=';
  const auto* in = reinterpret_cast<const unsigned char*>(mBuf);
  const size_t n = mSize;
  Data out;
  // Four characters for every started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t w = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    out += alphabet[(w >> 18) & 63];
    out += alphabet[(w >> 12) & 63];
    out += alphabet[(w >> 6) & 63];
    out += alphabet[w & 63];
  }
  // One or two bytes are left over. The missing ones count as zero bits; one byte gives two
  // characters and two fills, two bytes give three characters and one fill.
  if (i < n) {
    uint32_t w = uint32_t(in[i]) << 16;
    if (i + 1 < n) w |= uint32_t(in[i + 1]) << 8;
    out += alphabet[(w >> 18) & 63];
    out += alphabet[(w >> 12) & 63];
    out += (i + 1 < n) ? alphabet[(w >> 6) & 63] : fill;
    out += fill;
  }
  return out;
}

Data Data::base64decode() const {
  const auto& table = decodeTable();
  Data out;
  out.reserve(mSize / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : view()) {
    int v = table.v[c];
    if (v < 0) continue;  // fill, line breaks and stray bytes carry no bits
    // Collects six bits per character and gives out a byte once eight are there. Older bits run
    // off the top harmlessly, being masked away. For "TQ==" twelve bits arrive: the first eight
    // make 'M' and the last four are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

Data Data::hex() const {
  Data out;
  out.reserve(mSize * 2);
  for (unsigned char c : view()) {
    out += kHexLower[c >> 4];
    out += kHexLower[c & 15];
  }
  return out;
}

// Reads pairs of digits and stops at the first pair that is not hex, keeping what came before. A
// single digit at the end is ignored: "4a4" gives the one byte 0x4a.
Data Data::fromHex() const {
  Data out;
  out.reserve(mSize / 2);
  for (size_t i = 0; i + 1 < mSize; i += 2) {
    int hi = hexValue(static_cast<unsigned char>(mBuf[i]));
    int lo = hexValue(static_cast<unsigned char>(mBuf[i + 1]));
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

Data Data::md5(EncodingType type) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(mBuf, mSize, digest, &len, EVP_md5(), nullptr);
  // The digest is raw bytes that may include zeros, so its length is passed along.
  Data bin(reinterpret_cast<const char*>(digest), len);
  switch (type) {
    case BINARY:
      return bin;
    case BASE64:
      return bin.base64encode();
    case HEX:
    default:
      return bin.hex();
  }
}

std::ostream& Data::escapeToStream(std::ostream& os, const std::bitset<256>& toEscape) const {
  const size_t n = mSize;
  const char* p = mBuf;
  // Start of the bytes not yet written. Unescaped bytes go out as one run when an escape or the
  // end is reached: "a b" with the space in the set is written as "a", "%20", "b".
  size_t runStart = 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (!toEscape.test(c)) continue;
    // Only a '%' followed by two hex digits is left alone, so "%41" stays while "100%" becomes
    // "100%25". Text that already holds escapes is therefore not escaped twice.
    if (c == '%' && i + 2 < n && hexValue(static_cast<unsigned char>(p[i + 1])) >= 0 &&
        hexValue(static_cast<unsigned char>(p[i + 2])) >= 0) {
      continue;  // already an escape
    }
    writeBytes(os, p + runStart, static_cast<std::streamsize>(i - runStart));
    const char esc[3] = {'%', kHexUpper[c >> 4], kHexUpper[c & 15]};
    writeBytes(os, esc, 3);
    runStart = i + 1;
  }
  writeBytes(os, p + runStart, static_cast<std::streamsize>(n - runStart));
  return os;
}

Data Data::escaped(const std::bitset<256>& toEscape) const {
  std::ostringstream os;
  escapeToStream(os, toEscape);
  return Data(os.str());
}

namespace {
// Characters of RFC 3986 left alone by urlEncoded(): unreserved ones.
const std::bitset<256>& urlEscapeSet() {
  static const std::bitset<256> set = [] {
    std::bitset<256> s;
    // Starts with every byte marked and clears the unreserved ones, so control bytes and those
    // from 0x80 up are escaped as well.
    s.set();
    for (int c = 'a'; c <= 'z'; ++c) s.reset(c);
    for (int c = 'A'; c <= 'Z'; ++c) s.reset(c);
    for (int c = '0'; c <= '9'; ++c) s.reset(c);
    for (char c : std::string("-_.~")) s.reset(static_cast<unsigned char>(c));
    return s;
  }();
  return set;
}
}  // namespace

// Unlike escapeToStream(), this encodes every '%', so "%41" becomes "%2541" and urlDecoded() gives
// back exactly the original bytes.
Data Data::urlEncoded() const {
  Data out;
  out.reserve(mSize);
  for (unsigned char c : view()) {
    if (urlEscapeSet().test(c)) {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Data Data::urlDecoded() const {
  Data out;
  out.reserve(mSize);
  const size_t n = mSize;
  for (size_t i = 0; i < n; ++i) {
    char c = mBuf[i];
    // A '%' without two hex digits after it is kept as it stands, so "%zz" and a final "%4" pass
    // through. A '+' is not turned into a space.
    if (c == '%' && i + 2 < n) {
      int hi = hexValue(static_cast<unsigned char>(mBuf[i + 1]));
      int lo = hexValue(static_cast<unsigned char>(mBuf[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Makes a text printable on one line. The backslash is doubled so that an original one cannot be
// mistaken for the start of an escape; other bytes outside printable ASCII become \x and two
// digits, such as \x01.
Data Data::escaped() const {
  Data out;
  out.reserve(mSize);
  for (unsigned char c : view()) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          out += "\\x";
          out += kHexLower[c >> 4];
          out += kHexLower[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::bitset<256> Data::toBitset(const Data& chars) {
  std::bitset<256> s;
  for (unsigned char c : chars.view()) s.set(c);
  return s;
}

// Reads leading blanks, one optional sign and then digits up to the first other byte: " -12ab"
// gives -12, and a text without digits gives 0.
int Data::convertInt() const {
  size_t i = 0;
  const size_t n = mSize;
  while (i < n && (mBuf[i] == ' ' || mBuf[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (mBuf[i] == '-' || mBuf[i] == '+')) {
    neg = mBuf[i] == '-';
    ++i;
  }
  unsigned int v = 0;  // wraps like the classic conversion instead of overflowing
  for (; i < n && mBuf[i] >= '0' && mBuf[i] <= '9'; ++i) v = v * 10u + unsigned(mBuf[i] - '0');
  return neg ? static_cast<int>(0u - v) : static_cast<int>(v);
}

unsigned long Data::convertUnsignedLong() const {
  return static_cast<unsigned long>(convertUInt64());
}

// Takes no minus sign, so "-5" stops at once and gives 0. A value too large wraps modulo 2 to the
// 64th.
uint64_t Data::convertUInt64() const {
  size_t i = 0;
  const size_t n = mSize;
  while (i < n && (mBuf[i] == ' ' || mBuf[i] == '\t')) ++i;
  if (i < n && mBuf[i] == '+') ++i;
  uint64_t v = 0;
  for (; i < n && mBuf[i] >= '0' && mBuf[i] <= '9'; ++i) v = v * 10u + uint64_t(mBuf[i] - '0');
  return v;
}

Data& Data::lowercase() {
  // Only a text that changes needs its own bytes.
  for (size_t i = 0; i < mSize; ++i) {
    if (lowerAscii(mBuf[i]) != mBuf[i]) {
      char* p = writable();
      // Goes on from the first byte that changes, as those before it are already lower case.
      for (; i < mSize; ++i) p[i] = lowerAscii(p[i]);
      break;
    }
  }
  return *this;
}

Data& Data::uppercase() {
  char* p = writable();
  for (size_t i = 0; i < mSize; ++i) p[i] = upperAscii(p[i]);
  return *this;
}

// Changes only what comes before the first ':', so "SIP:Bob" becomes "sip:Bob"; without a colon
// the whole text is lowered.
Data& Data::schemeLowercase() {
  char* p = writable();
  for (size_t i = 0; i < mSize && p[i] != ':'; ++i) p[i] = lowerAscii(p[i]);
  return *this;
}

// FNV-1a over the bytes, in 32-bit arithmetic.
size_t Data::hash() const {
  uint32_t h = 2166136261u;
  for (unsigned char c : view()) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The same hash over folded bytes. It must fold exactly as isEqualNoCase() does, so that texts
// equal there also hash alike.
size_t Data::caseInsensitiveHash() const {
  uint32_t h = 2166136261u;
  for (char c : view()) {
    h ^= static_cast<unsigned char>(lowerAscii(c));
    h *= 16777619u;
  }
  return h;
}

bool Data::isEqualNoCase(const Data& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if (lowerAscii(mBuf[i]) != lowerAscii(other.mBuf[i])) return false;
  }
  return true;
}

bool isEqualNoCase(const Data& a, const Data& b) { return a.isEqualNoCase(b); }

// An ordering that treats texts differing only in ASCII case as the same key. Bytes are compared
// unsigned, so those from 0x80 up sort after ASCII, and when one text begins the other the shorter
// comes first: "ab" before "ABC".
bool DataCaseInsensitiveLess::operator()(const Data& a, const Data& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::ostream& operator<<(std::ostream& os, const Data& d) {
  return writeBytes(os, d.data(), static_cast<std::streamsize>(d.size()));
}

}  // namespace resip
