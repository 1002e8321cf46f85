// The header scanner skips runs of bytes in bulk and ends common lines in one step. It must
// cut every input exactly as the per-byte state machine it replaced: the machine is kept
// here as the reference and both are run on generated messages, whole and in chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/SipMessage.h"

using resip::Data;
using resip::Headers;
using resip::MsgHeaderScanner;
using resip::SipMessage;

namespace
{

// The per-byte machine: one class lookup and one transition per character, the chunk's end
// found by a NUL written after it.
class ReferenceScanner
{
public:
   // Must run before the first chunk of a message: it returns to sMsgStart and drops the carried
   // count, so the next chunk is read from its first byte. The header name and type are left
   // alone, because aEndFieldName sets them before any value action reads them.
   void prepareForMessage(SipMessage* msg)
   {
      mMsg = msg;
      mState = 0;
      mCarriedChars = 0;
      mNumHeaders = 0;
   }
   int getHeaderCount() const { return mNumHeaders; }

   private:
   // Columns of the transition table. ccNul stands for the end of the chunk; scanChunk turns a NUL
   // found earlier into ccOther before the lookup.
   enum CharClass : unsigned char
   {
      ccNul = 0,
      ccOther,
      ccNameChar,
      ccBlank,
      ccColon,
      ccQuote,
      ccLeftAngle,
      ccRightAngle,
      ccBackslash,
      ccComma,
      ccCr,
      ccLf,
      NumCharClasses
   };

   // What to do on the byte just read. p still points at that byte when the action runs, so a
   // length taken as p - textStart leaves it out.
   enum Action : unsigned char
   {
      aNone = 0,
      aEndStartLine,
      aEndFieldName,
      aEmptyValue,
      aEndValueAtLineBreak,
      aEndValueAtComma,
      aStartText,
      aEndHeaders,
      aChunkEnd,
      aEndValueUnclosedQuote,
      aEndValueUnclosedAngle,
      aEmptyElement,
      aError
   };

   // Rows of the transition table. Names ending in 1 belong to headers that hold one value, names
   // ending in N to comma-split ones. The two must stay adjacent, 1 before N, because the table is
   // built with "+ n" and scanChunk switches to the list variant with ++state. Quoted and angle
   // states have no pair, since just the list variant enters them.
   enum State : unsigned char
   {
      sMsgStart = 0,
      sMsgStartCr,
      sStartLine,
      sStartLineCr,
      sLineStart,
      sFieldName,
      sAfterName1,
      sAfterNameN,
      sBeforeValue1,
      sBeforeValueN,
      sBeforeValueCr1,
      sBeforeValueCrN,
      sBeforeValueLf1,
      sBeforeValueLfN,
      sValue1,
      sValueN,
      sValueCr1,
      sValueCrN,
      sValueLf1,
      sValueLfN,
      sQuoted,
      sQuotedEscape,
      sQuotedCr,
      sQuotedLf,
      sAngle,
      sAngleCr,
      sAngleLf,
      sEndCr,
      NumStates
   };

   struct Transition
   {
      unsigned char action;
      unsigned char next;
   };

   // The whole grammar as data. Each row is first filled by defaults() and then refined by set();
   // in the other order defaults() would wipe the exceptions.
   struct Tables
   {
      unsigned char charClass[256];
      Transition transitions[NumStates][NumCharClasses];

      Tables()
      {
         // Whatever is not named below stays ccOther, bytes from 128 up included: they are plain
         // text in a value but an error in a field name.
         std::memset(charClass, ccOther, sizeof(charClass));
         const char* nameChars =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.!%*_+`'~";
         for (const char* c = nameChars; *c != 0; ++c)
         {
            charClass[static_cast<unsigned char>(*c)] = ccNameChar;
         }
         charClass[0] = ccNul;
         charClass[static_cast<unsigned char>(' ')] = ccBlank;
         charClass[static_cast<unsigned char>('\t')] = ccBlank;
         charClass[static_cast<unsigned char>(':')] = ccColon;
         charClass[static_cast<unsigned char>('"')] = ccQuote;
         charClass[static_cast<unsigned char>('<')] = ccLeftAngle;
         charClass[static_cast<unsigned char>('>')] = ccRightAngle;
         charClass[static_cast<unsigned char>('\\')] = ccBackslash;
         charClass[static_cast<unsigned char>(',')] = ccComma;
         charClass[13] = ccCr;
         charClass[10] = ccLf;

         // Empty lines before the start line are skipped: CR leads to sMsgStartCr and its LF back
         // here. A bare LF is an error, as it is in the other text states.
         defaults(sMsgStart, aStartText, sStartLine);
         set(sMsgStart, ccCr, aNone, sMsgStartCr);
         set(sMsgStart, ccLf, aError, sMsgStart);

         defaults(sMsgStartCr, aError, sMsgStartCr);
         set(sMsgStartCr, ccLf, aNone, sMsgStart);

         // The line ends at its CR, so the text handed on excludes it; the LF must follow or the
         // next state reports an error.
         defaults(sStartLine, aNone, sStartLine);
         set(sStartLine, ccCr, aEndStartLine, sStartLineCr);
         set(sStartLine, ccLf, aError, sStartLine);

         defaults(sStartLineCr, aError, sStartLineCr);
         set(sStartLineCr, ccLf, aNone, sLineStart);

         // Reached just after the start line. A blank here is an error, so the start line cannot
         // be folded; a CR means a message without headers.
         defaults(sLineStart, aError, sLineStart);
         set(sLineStart, ccNameChar, aStartText, sFieldName);
         set(sLineStart, ccCr, aNone, sEndCr);

         // A blank or a colon ends the name. Both targets are the single-value variants; scanChunk
         // moves to the list variant once it has looked the name up.
         defaults(sFieldName, aError, sFieldName);
         set(sFieldName, ccNameChar, aNone, sFieldName);
         set(sFieldName, ccBlank, aEndFieldName, sAfterName1);
         set(sFieldName, ccColon, aEndFieldName, sBeforeValue1);

         // Builds the same rows twice, n = 0 for single-value headers and n = 1 for lists. With n
         // = 1, sValue1 + n is sValueN.
         for (int n = 0; n < 2; ++n)
         {
            const bool list = n == 1;
            const unsigned char afterName = sAfterName1 + n;
            const unsigned char beforeValue = sBeforeValue1 + n;
            const unsigned char beforeValueCr = sBeforeValueCr1 + n;
            const unsigned char beforeValueLf = sBeforeValueLf1 + n;
            const unsigned char value = sValue1 + n;
            const unsigned char valueCr = sValueCr1 + n;
            const unsigned char valueLf = sValueLf1 + n;

            // Blanks may stand between name and colon, nothing else may: "Bad Name:" fails at the
            // N.
            defaults(afterName, aError, afterName);
            set(afterName, ccBlank, aNone, afterName);
            set(afterName, ccColon, aNone, beforeValue);

            // Leading blanks are skipped without starting text, so a value begins at its first
            // non-blank byte.
            defaults(beforeValue, aStartText, value);
            set(beforeValue, ccBlank, aNone, beforeValue);
            set(beforeValue, ccCr, aNone, beforeValueCr);
            set(beforeValue, ccLf, aError, beforeValue);
            // In a list a comma with no value before it is an empty element and the state stays
            // put. A quote or bracket opens its own state at once, so commas inside it do not
            // split. In a single-value header these three are ordinary text.
            if (list)
            {
               set(beforeValue, ccComma, aEmptyElement, beforeValue);
               set(beforeValue, ccQuote, aStartText, sQuoted);
               set(beforeValue, ccLeftAngle, aStartText, sAngle);
            }

            defaults(beforeValueCr, aError, beforeValueCr);
            set(beforeValueCr, ccLf, aNone, beforeValueLf);

            // Nothing but blanks stood on the line, and the byte after the line break decides: a
            // blank is a fold and the value may still come, a name character or CR means the value
            // was empty.
            defaults(beforeValueLf, aError, beforeValueLf);
            set(beforeValueLf, ccNameChar, aEmptyValue, sFieldName);
            set(beforeValueLf, ccBlank, aNone, beforeValue);
            set(beforeValueLf, ccCr, aEmptyValue, sEndCr);

            // A CR does not end the value yet, because the next line may be a fold that continues
            // it.
            defaults(value, aNone, value);
            set(value, ccCr, aNone, valueCr);
            set(value, ccLf, aError, value);
            if (list)
            {
               set(value, ccComma, aEndValueAtComma, sBeforeValueN);
               set(value, ccQuote, aNone, sQuoted);
               set(value, ccLeftAngle, aNone, sAngle);
            }

            defaults(valueCr, aError, valueCr);
            set(valueCr, ccLf, aNone, valueLf);

            // The value is ended one line break late, when the first byte of the next line shows
            // that it is no fold. That byte already belongs to the next name or to the closing
            // empty line.
            defaults(valueLf, aError, valueLf);
            set(valueLf, ccNameChar, aEndValueAtLineBreak, sFieldName);
            set(valueLf, ccBlank, aNone, value);
            set(valueLf, ccCr, aEndValueAtLineBreak, sEndCr);
         }

         // Commas and angle brackets are text here. The closing quote returns to sValueN, where a
         // comma splits again.
         defaults(sQuoted, aNone, sQuoted);
         set(sQuoted, ccQuote, aNone, sValueN);
         set(sQuoted, ccBackslash, aNone, sQuotedEscape);
         set(sQuoted, ccCr, aNone, sQuotedCr);
         set(sQuoted, ccLf, aError, sQuoted);

         // The byte after a backslash is swallowed, so \" does not close the string. CR and LF are
         // still handled as line ends, so an escape cannot hide one.
         defaults(sQuotedEscape, aNone, sQuoted);
         set(sQuotedEscape, ccCr, aNone, sQuotedCr);
         set(sQuotedEscape, ccLf, aError, sQuotedEscape);

         defaults(sQuotedCr, aError, sQuotedCr);
         set(sQuotedCr, ccLf, aNone, sQuotedLf);

         // A fold keeps the quote open. A new header line or the end of the headers closes the
         // value anyway, with an action that also marks the message invalid.
         defaults(sQuotedLf, aError, sQuotedLf);
         set(sQuotedLf, ccBlank, aNone, sQuoted);
         set(sQuotedLf, ccNameChar, aEndValueUnclosedQuote, sFieldName);
         set(sQuotedLf, ccCr, aEndValueUnclosedQuote, sEndCr);

         // The comma in <sip:a,b> does not split the value, and a quote in brackets has no special
         // meaning.
         defaults(sAngle, aNone, sAngle);
         set(sAngle, ccRightAngle, aNone, sValueN);
         set(sAngle, ccCr, aNone, sAngleCr);
         set(sAngle, ccLf, aError, sAngle);

         defaults(sAngleCr, aError, sAngleCr);
         set(sAngleCr, ccLf, aNone, sAngleLf);

         defaults(sAngleLf, aError, sAngleLf);
         set(sAngleLf, ccBlank, aNone, sAngle);
         set(sAngleLf, ccNameChar, aEndValueUnclosedAngle, sFieldName);
         set(sAngleLf, ccCr, aEndValueUnclosedAngle, sEndCr);

         // The LF of the empty line completes the headers and leaves the machine at the start of a
         // message.
         defaults(sEndCr, aError, sEndCr);
         set(sEndCr, ccLf, aEndHeaders, sMsgStart);
      }

      // Every class but Nul; Nul always ends the chunk and keeps the state.
      void defaults(unsigned char state, unsigned char action, unsigned char next)
      {
         for (int c = 0; c < NumCharClasses; ++c)
         {
            transitions[state][c] = Transition{action, next};
         }
         transitions[state][ccNul] = Transition{aChunkEnd, state};
      }

      void set(unsigned char state, unsigned char cls, unsigned char action, unsigned char next)
      {
         transitions[state][cls] = Transition{action, next};
      }
   };


public:
   // Feeds the chunk through the table byte by byte. chunk[length] must be writable, since the end
   // marker goes there; each way out puts the old byte back. After NeedMore the caller must place
   // the bytes from *unprocessed on at the front of the next chunk.
   MsgHeaderScanner::ScanResult scanChunk(char* chunk, unsigned int length, char** unprocessed)
   {
      // Built on the first call and shared by later ones; nothing in it changes afterwards.
      static const Tables t;
      char* const end = chunk + length;
      const char saved = *end;
      *end = 0;

      unsigned char state = static_cast<unsigned char>(mState);
      char* textStart = nullptr;
      char* p = chunk;
      // Carried text was already classified, so scanning resumes behind it while textStart points
      // at its beginning. After a chunk "Vi" the count is 2; the next chunk "Via: x" is entered at
      // the a, still in sFieldName.
      if (mCarriedChars > 0 && mCarriedChars <= length)
      {
         textStart = chunk;
         p = chunk + mCarriedChars;
      }
      mCarriedChars = 0;

      for (;; ++p)
      {
         unsigned char cls = t.charClass[static_cast<unsigned char>(*p)];
         if (cls == ccNul && p != end)
         {
            cls = ccOther;  // a NUL inside the chunk is ordinary text
         }
         const Transition tr = t.transitions[state][cls];
         // The new state is stored before the action runs, because aEndFieldName adjusts it.
         state = tr.next;
         switch (tr.action)
         {
            case aNone:
               break;
            case aEndStartLine:
               if (mMsg != nullptr)
               {
                  mMsg->setStartLine(textStart, static_cast<int>(p - textStart));
               }
               // With no text open, a chunk that ends between the CR and the LF carries nothing
               // over.
               textStart = nullptr;
               break;
            // The name is kept as a pointer into this chunk and used when its values end, perhaps
            // chunks later, so the buffer has to live that long.
            case aEndFieldName:
               mHeaderName = textStart;
               mHeaderNameLength = static_cast<int>(p - textStart);
               mHeaderType = Headers::getType(mHeaderName, mHeaderNameLength);
               // Moves from the single-value variant to the list variant: sAfterName1 becomes
               // sAfterNameN, sBeforeValue1 becomes sBeforeValueN.
               if (Headers::isCommaTokenizing(mHeaderType))
               {
                  ++state;
               }
               textStart = nullptr;
               break;
            // An empty value is added as a null pointer with length 0 and is counted like any
            // other. Text restarts at p, which is the first byte of the next name or the CR that
            // closes the headers.
            case aEmptyValue:
               if (mMsg != nullptr)
               {
                  mMsg->addHeader(mHeaderType, mHeaderName, mHeaderNameLength, nullptr, 0);
               }
               ++mNumHeaders;
               textStart = p;
               break;
            // The value is not lost: after the mark it is added and counted as one that ended at
            // the line break.
            case aEndValueUnclosedQuote:
            case aEndValueUnclosedAngle:
               if (mMsg != nullptr)
               {
                  mMsg->markInvalid(
                     (tr.action == aEndValueUnclosedQuote ? "Unclosed quote in "
                                                          : "Unclosed angle bracket in ") +
                     Headers::getHeaderName(mHeaderType));
               }
               [[fallthrough]];
            // p is one past the CR LF, so p - 2 is the CR. For "a\r\nB" with the text at 0, p is 3
            // and the length 1. Folds within the value and blanks at its end stay in it. If a
            // chunk ends right after the LF, value and line break are carried together, so p - 2
            // still lies in the buffer.
            case aEndValueAtLineBreak:
               if (mMsg != nullptr)
               {
                  mMsg->addHeader(mHeaderType, mHeaderName, mHeaderNameLength, textStart,
                                  static_cast<int>((p - 2) - textStart));
               }
               ++mNumHeaders;
               textStart = p;
               break;
            // The comma is left out but blanks before it are kept: "a ,b" gives "a " and "b".
            case aEndValueAtComma:
               if (mMsg != nullptr)
               {
                  mMsg->addHeader(mHeaderType, mHeaderName, mHeaderNameLength, textStart,
                                  static_cast<int>(p - textStart));
               }
               ++mNumHeaders;
               textStart = nullptr;
               break;
            // Marks the message invalid but adds and counts no value, so "a,,b" yields two values.
            case aEmptyElement:
               if (mMsg != nullptr)
               {
                  mMsg->markInvalid("Empty value in " + Headers::getHeaderName(mHeaderType));
               }
               break;
            case aStartText:
               textStart = p;
               break;
            // p is the final LF, so *unprocessed is the first byte of the body, or the end of the
            // chunk if none has come.
            case aEndHeaders:
               mState = state;
               *end = saved;
               *unprocessed = p + 1;
               return MsgHeaderScanner::HeadersComplete;
            // Open text is handed back to be scanned from its start with the next chunk. For "To:
            // ab" the carried count is 2 and *unprocessed points at the a; between texts it is 0
            // and the chunk is used up.
            case aChunkEnd:
               mState = state;
               mCarriedChars = textStart != nullptr ? static_cast<unsigned int>(end - textStart) : 0;
               *end = saved;
               *unprocessed = end - mCarriedChars;
               return MsgHeaderScanner::NeedMore;
            // Reached for aError: *unprocessed points at the offending byte, a position the two
            // scanners have to agree on.
            default:
               mState = state;
               *end = saved;
               *unprocessed = p;
               return MsgHeaderScanner::SyntaxError;
         }
      }
   }

private:
   // Not owned. With a null message the scan still runs and counts values but stores nothing.
   SipMessage* mMsg = nullptr;
   // Counts values, not lines: a list line "a,b" adds two.
   int mNumHeaders = 0;
   int mState = 0;
   unsigned int mCarriedChars = 0;
   // Points into a chunk buffer, not at a copy.
   const char* mHeaderName = nullptr;
   int mHeaderNameLength = 0;
   Headers::Type mHeaderType = Headers::UNKNOWN;
};

// What a scan produced, in a form two scans can be compared by.
struct Outcome
{
   int result = -1;
   long unprocessed = -1;  // offset in the whole input; -1 while more is needed
   // Values counted by the scanner. This is compared even when the scan failed, so both must have
   // got equally far.
   int headers = 0;
   std::vector<std::string> lines;  // start line, then every list's values

   // What the message holds counts once its headers are complete: a message that is not is
   // dropped by every caller (the new scanner makes a line's list when its name ends, the
   // per-byte machine with the first value).
   bool operator==(const Outcome& o) const
   {
      return result == o.result && unprocessed == o.unprocessed && headers == o.headers &&
             (result != MsgHeaderScanner::HeadersComplete || lines == o.lines);
   }
};

// Lets gtest print both outcomes when an ASSERT_EQ fails.
void PrintTo(const Outcome& o, std::ostream* os)
{
   *os << "result " << o.result << " at " << o.unprocessed << ", " << o.headers << " values:";
   for (const std::string& line : o.lines)
   {
      *os << " {" << line << "}";
   }
}

// Brackets make the cuts visible: one value "a,b" gives [a,b], two give [a][b].
std::string rawOf(const resip::HeaderFieldValueList& list)
{
   std::string out;
   for (const resip::HeaderFieldValue& v : list)
   {
      out += '[';
      // A null buffer is written as empty text, since append must not be given a null pointer. A
      // null value and an empty one with a buffer therefore compare equal.
      out.append(v.getBuffer() != nullptr ? v.getBuffer() : "", v.getLength());
      out += ']';
   }
   return out;
}

// Collects raw text rather than parsed values, so a difference in where the scanners cut is seen
// directly.
void describe(const SipMessage& msg, Outcome& o)
{
   if (msg.isRequest() || msg.isResponse())
   {
      // The request and status lines have different types; the cast to their shared base gives the
      // conditional one type.
      const resip::LazyParser& start = msg.isRequest()
                                          ? static_cast<const resip::LazyParser&>(
                                               msg.header(resip::h_RequestLine))
                                          : msg.header(resip::h_StatusLine);
      o.lines.emplace_back(start.getHeaderField().getBuffer(), start.getHeaderField().getLength());
   }
   // The type number leads the entry, so the same value filed under another header shows as a
   // difference.
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      if (const resip::HeaderFieldValueList* list = msg.getRawHeader(static_cast<Headers::Type>(t)))
      {
         o.lines.push_back(std::to_string(t) + ":" + rawOf(*list));
      }
   }
   for (const auto& ext : msg.getExtensionHeaders())
   {
      o.lines.push_back(ext.first.str() + ":" + rawOf(*ext.second));
   }
   // Written for every message, so a missing or different invalid mark is caught too.
   o.lines.push_back(msg.isInvalid() && msg.getReason() ? msg.getReason()->str() : "valid");
}

// Scans text in chunks cut at the given offsets, carrying unfinished text as a stream
// connection does.
template <class Scanner>
Outcome scan(const std::string& text, const std::vector<size_t>& cuts)
{
   SipMessage msg;
   Scanner scanner;
   scanner.prepareForMessage(&msg);
   Outcome o;
   std::string carried;
   size_t pos = 0;
   // One pass more than there are cuts: the last takes the rest, and without cuts the single pass
   // takes the whole text. Cuts must ascend and stay within the text, or next - pos would wrap
   // around.
   for (size_t i = 0; i <= cuts.size(); ++i)
   {
      const size_t next = i < cuts.size() ? cuts[i] : text.size();
      const size_t take = next - pos;
      const size_t len = carried.size() + take;
      char* buffer = MsgHeaderScanner::allocateBuffer(static_cast<int>(len));
      std::memcpy(buffer, carried.data(), carried.size());
      std::memcpy(buffer + carried.size(), text.data() + pos, take);
      // The buffer goes to the message instead of being freed after the pass, because the
      // scanner's header name may point into it during later passes.
      msg.addBuffer(buffer);
      char* unprocessed = nullptr;
      o.result = scanner.scanChunk(buffer, static_cast<unsigned int>(len), &unprocessed);
      const long consumed = static_cast<long>(unprocessed - buffer);
      if (o.result != MsgHeaderScanner::NeedMore)
      {
         // The buffer starts carried.size() bytes before pos in the whole input. With pos 10, 2
         // bytes carried and 5 consumed, the offset is 10 - 2 + 5 = 13, which does not depend on
         // how the text was cut.
         o.unprocessed = static_cast<long>(pos) - static_cast<long>(carried.size()) + consumed;
         break;
      }
      // Has the length the scanner remembers as carried; the next pass puts these bytes in front
      // of the new ones.
      carried.assign(unprocessed, buffer + len);
      pos = next;
   }
   o.headers = scanner.getHeaderCount();
   describe(msg, o);
   return o;
}

// Messages made of the pieces that steer the machine: names (known, comma-split or not,
// compact, extension, malformed), separators, quoted strings, brackets, escapes, folding,
// empty values and lines, stray CR, LF and NUL, bodies.
std::string makeMessage(std::mt19937& rng)
{
   auto pick = [&rng](const std::vector<std::string>& from) {
      return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
   };
   auto chance = [&rng](int percent) {
      return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
   };
   // An empty start followed by CR LF is skipped as a leading empty line, so the first header line
   // is then read as the start line.
   static const std::vector<std::string> starts = {
      "INVITE sip:bob@example.com SIP/2.0", "SIP/2.0 200 OK", "sip/2.0 180 Ringing",
      "OPTIONS sip:a@b SIP/2.0", "", "X"};
   // "Bad Name" breaks at the byte after its blank and "Re@ly" at the @. The empty name puts the
   // separator first on the line: a leading blank then makes it a fold of the header before, a
   // colon an error.
   static const std::vector<std::string> names = {
      "Via",   "v",       "To",     "t",      "From",         "Contact", "m",
      "Route", "Subject", "s",      "Allow",  "Supported",    "CSeq",    "Call-ID",
      "i",     "X-Ext",   "x-ext",  "Max-Forwards", "Content-Length", "l", "Accept",
      "Bad Name", "", "Re@ly"};
   static const std::vector<std::string> separators = {":", ": ", ":\t ", " :", "\t: ", ":   "};
   // The NUL needs the explicit length of 1; as a plain literal it would be an empty string.
   static const std::vector<std::string> pieces = {
      "a",  "sip:x@y",  ";tag=1", ",",   ", ", " ,",   "\"q,\\\"x\"", "\"",  "<sip:a,b>", "<",
      ">",  "\\",       " ",      "\t",  "\r\n ", "\r\n\t", "\r",          "\n",   std::string(1, '\0'),
      "%", "\"open", "<open", "\r\n", "x\r"};
   std::string out;
   if (chance(10))
   {
      out += "\r\n";
   }
   out += pick(starts);
   out += chance(95) ? "\r\n" : "\n";
   const int lines = std::uniform_int_distribution<int>(0, 8)(rng);
   for (int i = 0; i < lines; ++i)
   {
      out += pick(names);
      out += pick(separators);
      const int n = std::uniform_int_distribution<int>(0, 6)(rng);
      for (int k = 0; k < n; ++k)
      {
         out += pick(pieces);
      }
      // Now and then the line break is damaged or left out; without it the next name runs on as
      // part of this value.
      out += chance(97) ? "\r\n" : pick({"\n", "\r", ""});
   }
   // Without the closing empty line a message may end in NeedMore. The body holds a comma, a line
   // break, a quote and a bracket, which must stay unread once the headers are complete.
   if (chance(90))
   {
      out += "\r\n";
      if (chance(50))
      {
         out += "body,\r\n\"<";
      }
   }
   return out;
}

TEST(ScannerEquivalence, CutsEveryInputAsThePerByteMachine)
{
   // A fixed seed repeats the same messages from run to run of one build, so the index in a
   // failure message is enough to find the input again.
   std::mt19937 rng(4475);
   int complete = 0;
   for (int i = 0; i < 3000; ++i)
   {
      const std::string text = makeMessage(rng);
      const Outcome whole = scan<ReferenceScanner>(text, {});
      ASSERT_EQ(whole, scan<MsgHeaderScanner>(text, {})) << "message " << i << ": " << text;
      complete += whole.result == MsgHeaderScanner::HeadersComplete ? 1 : 0;
      // Every cut of the shorter ones, a few random cuts of the rest.
      if (text.size() < 80)
      {
         // Runs from 1 to size - 1, so both chunks hold at least one byte and every two-chunk
         // split is tried.
         for (size_t cut = 1; cut < text.size(); ++cut)
         {
            ASSERT_EQ(scan<ReferenceScanner>(text, {cut}), scan<MsgHeaderScanner>(text, {cut}))
               << "message " << i << " cut at " << cut << ": " << text;
         }
      }
      else if (text.size() > 2)
      {
         std::vector<size_t> cuts;
         size_t at = 0;
         // Steps of 1 to 17 keep the cuts ascending and below the text's size, as scan() needs,
         // and leave at least one byte for the last chunk.
         while ((at += std::uniform_int_distribution<size_t>(1, 17)(rng)) < text.size())
         {
            cuts.push_back(at);
         }
         ASSERT_EQ(scan<ReferenceScanner>(text, cuts), scan<MsgHeaderScanner>(text, cuts))
            << "message " << i << " in chunks: " << text;
      }
   }
   // The generator reaches complete messages often enough to compare what they hold.
   EXPECT_GT(complete, 300);
}

}  // namespace
