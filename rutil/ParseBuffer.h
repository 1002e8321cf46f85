#pragma once
// A cursor over a byte range. Every failure raises ParseException carrying the buffer's
// error context (e.g. "Uri", a header name); skips that search stop at the end instead.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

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
    char operator*() const;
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
    constexpr explicit CharSet(const char* chars) : mIn{} {
      for (; chars && *chars; ++chars) mIn[static_cast<unsigned char>(*chars)] = true;
    }
    constexpr bool has(char c) const { return mIn[static_cast<unsigned char>(c)]; }

   private:
    bool mIn[256];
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

  Pointer start() const { return Pointer(*this, mStart); }
  Pointer position() const { return Pointer(*this, mPos); }
  Pointer end() const { return Pointer(*this, mEnd); }
  size_t lengthRemaining() const { return static_cast<size_t>(mEnd - mPos); }
  bool eof() const { return mPos >= mEnd; }
  bool bof() const { return mPos <= mStart; }

  // Moves the cursor to `pos`, which must lie inside the buffer (e.g. a mark).
  void reset(const char* pos);

  // Forward skips. Those that expect something fail when it is absent.
  Pointer skipChar();                       // one char; "skipped over eof" at the end
  Pointer skipChar(char c);                 // exactly c
  Pointer skipChars(const char* text);      // exactly this text
  Pointer skipChars(const Data& text);
  Pointer skipChars(const std::bitset<256>& set);  // while in the set
  Pointer skipN(size_t n);                  // "skipped over eof" past the end
  Pointer skipWhitespace();                 // space, tab, CR, LF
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
  void data(Data& out, const char* mark) const;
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
  void checkMark(const char* mark) const;

  const char* mStart;
  const char* mPos;
  const char* mEnd;
  Data mErrorContext;
  const Data* mBorrowedContext = nullptr;
};

}  // namespace resip
