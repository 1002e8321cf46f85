/*
 * Moves a cursor through a byte range it does not own and turns the stretches passed over into
 * texts and numbers. A caller notes position() as a mark, skips forward, then passes the mark to
 * data() or dataUnescaped(), so the mark must not lie after the cursor. Skips that require
 * something throw through fail(), while plain searches stop at the end when nothing matches, so a
 * caller has to check eof() to tell the two outcomes apart.
 */
#include "rutil/ParseBuffer.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace resip {

namespace {

const char kUnexpectedEof[] = "unexpected eof";
const char kSkippedEof[] = "skipped eof";
const char kSkippedOverEof[] = "skipped over eof";
const char kExpectedEof[] = "expected eof";
const char kExpectedDigit[] = "expected a digit";

inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything but a hex digit, which dataUnescaped() relies on to reject bad escapes.
inline int hexValue(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A set of bytes given as a C string, made on the stack for one scan: a byte table, as
// filling it costs less than testing bits in every byte of a scan.
class ByteSet {
 public:
  // Null or empty chars give an empty set, and a search for it runs to the end. The terminator
  // closes the list, so a zero byte is never a member.
  explicit ByteSet(const char* chars) {
    std::memset(mIn, 0, sizeof(mIn));
    if (chars) {
      for (const unsigned char* p = reinterpret_cast<const unsigned char*>(chars); *p; ++p) {
        mIn[*p] = true;
      }
    }
  }
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  bool has(char c) const { return mIn[static_cast<unsigned char>(c)]; }

 private:
  bool mIn[256];
};

}  // namespace

void ParseBuffer::failUnexpectedEof() const { fail(__FILE__, __LINE__, kUnexpectedEof); }

void ParseBuffer::failSkippedOverEof() const { fail(__FILE__, __LINE__, kSkippedOverEof); }

void ParseBuffer::failExpected(char c) const {
  fail(__FILE__, __LINE__, Data("expected '") + c + "'");
}

// A null buf gives an empty range whatever len says.
ParseBuffer::ParseBuffer(const char* buf, size_t len, const Data& errorContext)
    : mStart(buf), mPos(buf), mEnd(buf + (buf ? len : 0)), mErrorContext(errorContext) {}

ParseBuffer::ParseBuffer(const Data& data, const Data& errorContext)
    : ParseBuffer(data.data(), data.size(), errorContext) {}

ParseBuffer::ParseBuffer(const std::string& text, const Data& errorContext)
    : ParseBuffer(text.data(), text.size(), errorContext) {}

// The end itself is a valid position; it leaves the cursor at eof.
void ParseBuffer::reset(const char* pos) {
  if (pos < mStart || pos > mEnd) fail(__FILE__, __LINE__, "position outside the buffer");
  mPos = pos;
}


ParseBuffer::Pointer ParseBuffer::skipChars(const char* text) { return skipChars(Data(text)); }

ParseBuffer::Pointer ParseBuffer::skipChars(const Data& text) {
  // Checked before the comparison, which would otherwise read past the end. On either failure the
  // cursor stays where it was.
  if (lengthRemaining() < text.size()) fail(__FILE__, __LINE__, kSkippedOverEof);
  if (std::memcmp(mPos, text.data(), text.size()) != 0) {
    fail(__FILE__, __LINE__, Data("expected \"") + text + "\"");
  }
  mPos += text.size();
  return position();
}

// The scans keep the cursor in a local: a byte read through the member could alias it,
// which would make the compiler store and reload it for every byte.
ParseBuffer::Pointer ParseBuffer::skipChars(const std::bitset<256>& set) {
  const char* p = mPos;
  while (p < mEnd && set[static_cast<unsigned char>(*p)]) ++p;
  mPos = p;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipN(size_t n) {
  // Comparing counts rather than pointers keeps a huge n from forming an address beyond the
  // buffer.
  if (n > lengthRemaining()) fail(__FILE__, __LINE__, kSkippedOverEof);
  mPos += n;
  return position();
}


ParseBuffer::Pointer ParseBuffer::skipNonWhitespace() {
  const char* p = mPos;
  while (p < mEnd && !isWhite(*p)) ++p;
  mPos = p;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToEnd() {
  mPos = mEnd;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToChar(char c) {
  const void* hit = mPos < mEnd ? std::memchr(mPos, c, lengthRemaining()) : nullptr;
  mPos = hit ? static_cast<const char*>(hit) : mEnd;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToChars(const Data& text) {
  // Empty text matches at the cursor; text[0] below needs at least one byte.
  if (text.empty()) return position();
  const size_t n = text.size();
  while (lengthRemaining() >= n) {
    // Searches only the starts that leave room for the whole text: with 10 bytes left and a 4-byte
    // text, the first 7.
    const void* hit = std::memchr(mPos, text[0], lengthRemaining() - n + 1);
    if (!hit) break;
    mPos = static_cast<const char*>(hit);
    if (std::memcmp(mPos, text.data(), n) == 0) return position();
    // The first byte matched but the rest did not, so the search resumes one byte on and
    // overlapping candidates are still found: "aab" is found in "aaab".
    ++mPos;
  }
  mPos = mEnd;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToOneOf(const std::bitset<256>& set) {
  const char* p = mPos;
  while (p < mEnd && !set[static_cast<unsigned char>(*p)]) ++p;
  mPos = p;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToOneOf(const char* chars) {
  // A single-character set needs no table and goes to the memchr search.
  if (chars && chars[0] != 0 && chars[1] == 0) return skipToChar(chars[0]);
  const ByteSet set(chars);
  const char* p = mPos;
  while (p < mEnd && !set.has(*p)) ++p;
  mPos = p;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToOneOf(const char* chars1, const char* chars2) {
  const ByteSet set1(chars1);
  const ByteSet set2(chars2);
  const char* p = mPos;
  while (p < mEnd && !set1.has(*p) && !set2.has(*p)) ++p;
  mPos = p;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipToWhitespace() {
  static constexpr CharSet kWhitespace{" \t\r\n"};
  return skipToOneOf(kWhitespace);
}

ParseBuffer::Pointer ParseBuffer::skipToEndQuote(char quote) {
  const char* p = mPos;
  while (p < mEnd) {
    if (*p == '\\') {
      // A backslash as the last byte has nothing to escape, so the quote counts as unclosed.
      if (mEnd - p < 2) break;
      p += 2;  // the escaped char goes with the backslash
      continue;
    }
    if (*p == quote) {
      mPos = p;
      return position();
    }
    ++p;
  }
  // Unlike the other searches this one throws when nothing is found, with the cursor already moved
  // to the end.
  mPos = mEnd;
  fail(__FILE__, __LINE__, kSkippedEof);
}

ParseBuffer::Pointer ParseBuffer::skipBackChar() {
  if (bof()) fail(__FILE__, __LINE__, "backed over the start");
  --mPos;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipBackChar(char c) {
  if (bof()) fail(__FILE__, __LINE__, "backed over the start");
  if (mPos[-1] != c) fail(__FILE__, __LINE__, Data("expected '") + c + "' before the cursor");
  --mPos;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipBackN(size_t n) {
  if (n > static_cast<size_t>(mPos - mStart)) fail(__FILE__, __LINE__, "backed over the start");
  mPos -= n;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipBackWhitespace() {
  while (mPos > mStart && isWhite(mPos[-1])) --mPos;
  return position();
}

// Tests the byte before the cursor, so in "a;bc" a search back from the end for ';' stops on 'b'.
// The cursor can then serve as the start of a token.
ParseBuffer::Pointer ParseBuffer::skipBackToChar(char c) {
  while (mPos > mStart && mPos[-1] != c) --mPos;
  return position();
}

ParseBuffer::Pointer ParseBuffer::skipBackToOneOf(const char* chars) {
  const ByteSet set(chars);
  while (mPos > mStart && !set.has(mPos[-1])) --mPos;
  return position();
}

void ParseBuffer::failBadMark() const { fail(__FILE__, __LINE__, "bad mark position"); }

Data ParseBuffer::data(const char* mark) const {
  Data out;
  data(out, mark);
  return out;
}


Data ParseBuffer::dataUnescaped(const char* mark) const {
  Data out;
  dataUnescaped(out, mark);
  return out;
}

// Decodes the bytes from mark to the cursor: "a%20b%3Ac" becomes "a b%3Ac". Only text without any
// '%' can be borrowed from the buffer, since decoded text needs storage of its own.
void ParseBuffer::dataUnescaped(Data& out, const char* mark) const {
  checkMark(mark);
  // Most texts hold no escape at all: then they are taken as they stand.
  if (!std::memchr(mark, '%', static_cast<size_t>(mPos - mark))) {
    data(out, mark);
    return;
  }
  Data text;
  text.reserve(static_cast<size_t>(mPos - mark));
  for (const char* p = mark; p < mPos; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    // The escape must be complete before the cursor; digits lying beyond it do not count.
    if (mPos - p < 3) fail(__FILE__, __LINE__, "Illegal escaping");
    const int hi = hexValue(p[1]);
    const int lo = hexValue(p[2]);
    if (hi < 0 || lo < 0) fail(__FILE__, __LINE__, "Illegal escaping");
    const int c = hi * 16 + lo;
    if (c < 0x20 || c == ':' || c == 0x7f) {
      text.append(p, 3);  // would change the meaning once decoded
    } else {
      text += static_cast<char>(c);
    }
    // With the loop's own increment this passes all three bytes of the escape.
    p += 2;
  }
  // Assigned only once everything has decoded, so a malformed escape leaves out untouched.
  out = std::move(text);
}

int ParseBuffer::integer() {
  if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
  bool neg = false;
  if (*mPos == '-' || *mPos == '+') {
    neg = *mPos == '-';
    ++mPos;
  }
  if (eof() || !isDigit(*mPos)) fail(__FILE__, __LINE__, kExpectedDigit);
  // The negative range reaches one further, 2147483648 against 2147483647; widening before
  // negating avoids int overflow on the minimum.
  const int64_t limit = neg ? -int64_t(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
  int64_t v = 0;
  while (mPos < mEnd && isDigit(*mPos)) {
    v = v * 10 + (*mPos - '0');
    // Tested after each digit, so v stays far inside 64 bits however long the digits run. On
    // failure the cursor is left on the digit that went too far.
    if (v > limit) fail(__FILE__, __LINE__, "integer out of range");
    ++mPos;
  }
  return static_cast<int>(neg ? -v : v);
}

uint32_t ParseBuffer::uInt32() {
  if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
  if (!isDigit(*mPos)) fail(__FILE__, __LINE__, kExpectedDigit);
  uint64_t v = 0;
  while (mPos < mEnd && isDigit(*mPos)) {
    // v is at most 4294967295 here, so the 64-bit product cannot overflow before the check.
    v = v * 10 + uint64_t(*mPos - '0');
    if (v > std::numeric_limits<uint32_t>::max()) fail(__FILE__, __LINE__, "unsigned 32-bit value out of range");
    ++mPos;
  }
  return static_cast<uint32_t>(v);
}

uint64_t ParseBuffer::uInt64() {
  if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
  if (!isDigit(*mPos)) fail(__FILE__, __LINE__, kExpectedDigit);
  uint64_t v = 0;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  while (mPos < mEnd && isDigit(*mPos)) {
    const uint64_t d = uint64_t(*mPos - '0');
    // No wider type is used, so the test comes before the multiplication. With v at
    // 1844674407370955161, a next digit of 5 gives exactly the maximum and passes, while 6 lowers
    // the quotient to 1844674407370955160 and fails.
    if (v > (max - d) / 10) fail(__FILE__, __LINE__, "unsigned 64-bit value out of range");
    v = v * 10 + d;
    ++mPos;
  }
  return v;
}

// Reads "0.75" as 700 + 50 = 750 and "1" as 1000. For "2.5" the digits are still consumed, but the
// result is 0.
int ParseBuffer::qVal() {
  if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
  if (!isDigit(*mPos)) fail(__FILE__, __LINE__, kExpectedDigit);
  uint64_t whole = 0;
  while (mPos < mEnd && isDigit(*mPos)) {
    // Stops growing once it reaches two digits, so a long run cannot overflow, while leading zeros
    // still work: "001" is 1.
    if (whole < 10) whole = whole * 10 + uint64_t(*mPos - '0');  // only 0 and 1 matter
    ++mPos;
  }
  int value = whole <= 1 ? static_cast<int>(whole) * 1000 : 0;
  if (mPos < mEnd && *mPos == '.') {
    ++mPos;
    int scale = 100;
    while (mPos < mEnd && isDigit(*mPos)) {
      if (scale > 0 && whole <= 1) value += (*mPos - '0') * scale;
      // Goes 100, 10, 1, then 0, after which further decimals are skipped without counting.
      scale /= 10;
      ++mPos;
    }
  }
  return value;
}

void ParseBuffer::assertEof() const {
  if (!eof()) fail(__FILE__, __LINE__, kExpectedEof);
}

void ParseBuffer::assertNotEof() const {
  if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
}

// The file and line recorded are those the caller passes; the checks here pass their own place,
// not that of the code using the buffer. An empty msg is replaced by a general one.
void ParseBuffer::fail(const char* file, unsigned int line, const Data& msg) const {
  throw ParseException(msg.empty() ? Data("parse failed") : msg, errorContext(), file,
                       static_cast<int>(line));
}

}  // namespace resip
