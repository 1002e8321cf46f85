#pragma once
// A cursor over a byte range. Every failure raises ParseException carrying the buffer's
// error context (e.g. "Uri", a header name); skips that search stop at the end instead.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rutil/Data.h"
#include "rutil/ParseException.h"

namespace resip {

class ParseBuffer {
 public:
  // A position that converts to const char*; dereferencing it at the end fails with
  // "unexpected eof" instead of reading past the buffer.
  class Pointer {
   public:
    Pointer(const ParseBuffer& pb, const char* pos) : mPb(&pb), mPos(pos) {}
    operator const char*() const { return mPos; }  // NOLINT
    char operator*() const {
      if (mPos >= mPb->mEnd || mPos < mPb->mStart) mPb->failUnexpectedEof();
      return *mPos;
    }
    bool eof() const { return mPos >= mPb->mEnd; }

   private:
    const ParseBuffer* mPb;
    const char* mPos;
  };

  // A set of bytes for searches made often: a table built at compile time, e.g.
  //   static constexpr ParseBuffer::CharSet kHostEnd{"\r\n\t :;?>"};
  // which costs nothing to set up per search (the C-string form builds its set each time).
  class CharSet {
   public:
    constexpr explicit CharSet(const char* chars) : mIn{}, mChars{}, mCount(0) {
      for (; chars && *chars; ++chars) {
        const unsigned char c = static_cast<unsigned char>(*chars);
        if (mIn[c]) continue;
        mIn[c] = true;
        if (mCount < kMostListed) mChars[mCount] = *chars;
        ++mCount;
      }
    }
    constexpr bool has(char c) const { return mIn[static_cast<unsigned char>(c)]; }

   private:
    friend class ParseBuffer;
    // A set of up to this many bytes is also listed, for searches 16 bytes at a time.
    static constexpr int kMostListed = 8;
    bool mIn[256];
    char mChars[kMostListed];
    int mCount;
  };

  ParseBuffer(const char* buf, size_t len, const Data& errorContext = Data::Empty());
  explicit ParseBuffer(const Data& data, const Data& errorContext = Data::Empty());
  explicit ParseBuffer(const std::string& text, const Data& errorContext = Data::Empty());
  // The buffer only points at the bytes: a temporary would leave it dangling.
  ParseBuffer(const Data&& data, const Data& errorContext = Data::Empty()) = delete;
  ParseBuffer(const std::string&& text, const Data& errorContext = Data::Empty()) = delete;

  // The context borrowed instead of copied: it must outlive the buffer (a category's own
  // name, a header name).
  enum BorrowContextEnum { BorrowContext };
  ParseBuffer(const char* buf, size_t len, const Data& errorContext, BorrowContextEnum)
      : mStart(buf), mPos(buf), mEnd(buf + (buf ? len : 0)), mBorrowedContext(&errorContext) {}

  const Data& errorContext() const { return mBorrowedContext ? *mBorrowedContext : mErrorContext; }

  // With borrowing on, data() and dataUnescaped() make Data that borrow the buffer's bytes
  // where they can instead of copying them: only for bytes that outlive every Data read
  // from them (a parsed header value inside its message).
  void setBorrowing(bool on) { mBorrowing = on; }
  bool borrowing() const { return mBorrowing; }

  Pointer start() const { return Pointer(*this, mStart); }
  Pointer position() const { return Pointer(*this, mPos); }
  Pointer end() const { return Pointer(*this, mEnd); }
  size_t lengthRemaining() const { return static_cast<size_t>(mEnd - mPos); }
  bool eof() const { return mPos >= mEnd; }
  bool bof() const { return mPos <= mStart; }

  // Moves the cursor to `pos`, which must lie inside the buffer (e.g. a mark).
  void reset(const char* pos);

  // Forward skips. Those that expect something fail when it is absent.
  Pointer skipChar() {                      // one char; "skipped over eof" at the end
    if (eof()) failSkippedOverEof();
    ++mPos;
    return position();
  }
  Pointer skipChar(char c) {                // exactly c
    if (eof()) failSkippedOverEof();
    if (*mPos != c) failExpected(c);
    ++mPos;
    return position();
  }
  Pointer skipChars(const char* text);      // exactly this text
  Pointer skipChars(const Data& text);
  Pointer skipChars(const std::bitset<256>& set);  // while in the set
  Pointer skipN(size_t n);                  // "skipped over eof" past the end
  Pointer skipWhitespace() {                // space, tab, CR, LF
    // The cursor in a local: a byte read through the member could alias it.
    const char* p = mPos;
    while (p < mEnd && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    mPos = p;
    return position();
  }
  Pointer skipLWS() { return skipWhitespace(); }
  Pointer skipNonWhitespace();
  Pointer skipToEnd();

  // Searches: stop at the first match, or at the end when there is none.
  Pointer skipToChar(char c);
  Pointer skipToChars(const Data& text);    // to the start of the text
  Pointer skipToChars(const char* text) { return skipToChars(Data(text)); }
  Pointer skipToOneOf(const std::bitset<256>& set);
  Pointer skipToOneOf(const char* chars);
  Pointer skipToOneOf(const CharSet& set) {
    const char* p = mPos;
#if defined(__SSE2__)
    if (set.mCount > 0 && set.mCount <= CharSet::kMostListed) {
      while (mEnd - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_cmpeq_epi8(block, _mm_set1_epi8(set.mChars[0]));
        for (int i = 1; i < set.mCount; ++i) {
          hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(set.mChars[i])));
        }
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
          mPos = p + __builtin_ctz(static_cast<unsigned int>(mask));
          return position();
        }
        p += 16;
      }
    }
#endif
    while (p < mEnd && !set.has(*p)) ++p;
    mPos = p;
    return position();
  }
  Pointer skipToOneOf(const char* chars1, const char* chars2);
  Pointer skipToWhitespace();
  // From just after an opening quote to the closing one (backslash escapes the next
  // char); the cursor is left on the closing quote. No closing quote: "skipped eof".
  Pointer skipToEndQuote(char quote = '"');

  // Backward skips.
  Pointer skipBackChar();                   // fails at the start
  Pointer skipBackChar(char c);             // the char before the cursor must be c
  Pointer skipBackN(size_t n);
  Pointer skipBackWhitespace();             // never before the start
  Pointer skipBackToChar(char c);           // to just after the previous c (or the start)
  Pointer skipBackToOneOf(const char* chars);

  // The bytes from `mark` to the cursor.
  Data data(const char* mark) const;
  void data(Data& out, const char* mark) const {
    checkMark(mark);
    if (mBorrowing) {
      out.borrow(mark, static_cast<size_t>(mPos - mark));
    } else {
      out.assign(mark, static_cast<size_t>(mPos - mark));
    }
  }
  // The same, percent-decoded; escapes of control chars, ":" and DEL stay escaped, and a
  // malformed escape fails with "Illegal escaping".
  Data dataUnescaped(const char* mark) const;
  void dataUnescaped(Data& out, const char* mark) const;

  // Numbers at the cursor; each fails at the end ("unexpected eof") and without a digit.
  int integer();          // optional sign then digits; out of int range fails
  uint32_t uInt32();      // digits; beyond 4294967295 fails
  uint64_t uInt64();      // digits; beyond 2^64-1 fails
  // Thousandths: integer part 0 or 1, up to three decimals; another integer part reads 0.
  int qVal();

  void assertEof() const;     // "expected eof" unless at the end
  void assertNotEof() const;  // "unexpected eof" at the end

  [[noreturn]] void fail(const char* file, unsigned int line, const Data& msg = Data::Empty()) const;

 private:
  void checkMark(const char* mark) const {
    if (mark < mStart || mark > mPos) failBadMark();
  }
  [[noreturn]] void failBadMark() const;
  [[noreturn]] void failUnexpectedEof() const;
  [[noreturn]] void failSkippedOverEof() const;
  [[noreturn]] void failExpected(char c) const;

  const char* mStart;
  const char* mPos;
  const char* mEnd;
  Data mErrorContext;
  const Data* mBorrowedContext = nullptr;
  bool mBorrowing = false;
};

}  // namespace resip
