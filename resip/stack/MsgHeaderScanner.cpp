/*
 * Splits a message head into a start line and raw header values with a table-driven state machine.
 * For each byte, its class and the current state select a transition, which names the next state
 * and an action such as ending a name or storing a value. Fast searches jump over runs of ordinary
 * bytes, so the table is consulted mainly at delimiters. A prepare call has to come before the
 * first chunk of a message; state and the length of unfinished text are then carried from one
 * scanChunk call to the next.
 */
#include "resip/stack/MsgHeaderScanner.h"

#include <cstdint>
#include <cstring>

#include "resip/stack/ByteScan.h"

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SipMessage.h"

namespace resip
{

namespace
{

// Columns of the transition table. Bytes that the grammar treats alike share a class.
enum CharClass : unsigned char
{
   ccNul = 0,  // no byte has it: the scan tests the end of the chunk itself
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

// What scanChunk does at the current byte besides changing state. aError has no case of its own
// there and ends the scan through the default branch.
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
   // A malformed value inside intact lines: the message is kept and marked invalid.
   aEndValueUnclosedQuote,
   aEndValueUnclosedAngle,
   aEmptyElement,
   aError
};

// Rows of the transition table. States ending in 1 treat the header's text as one value, those
// ending in N split it at commas. The two of a pair must stay adjacent, 1 before N, because the
// table is filled with "+ n" and scanChunk switches to the list form with ++state.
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

// For each state, defaults() fills the whole row and set() then overrides single classes, so
// defaults() has to come first.
struct Tables
{
   unsigned char charClass[256];
   Transition transitions[NumStates][NumCharClasses];

   Tables()
   {
      std::memset(charClass, ccOther, sizeof(charClass));
      const char* nameChars =
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.!%*_+`'~";
      for (const char* c = nameChars; *c != 0; ++c)
      {
         charClass[static_cast<unsigned char>(*c)] = ccNameChar;
      }
      charClass[0] = ccOther;  // the scan knows its end: a NUL byte is ordinary text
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

      // Empty lines before the start line are skipped: CR LF leads back here without an action.
      defaults(sMsgStart, aStartText, sStartLine);
      set(sMsgStart, ccCr, aNone, sMsgStartCr);
      set(sMsgStart, ccLf, aError, sMsgStart);

      defaults(sMsgStartCr, aError, sMsgStartCr);
      set(sMsgStartCr, ccLf, aNone, sMsgStart);

      // A line ends with CR LF throughout; a bare LF, or a CR followed by something else, is an
      // error.
      defaults(sStartLine, aNone, sStartLine);
      set(sStartLine, ccCr, aEndStartLine, sStartLineCr);
      set(sStartLine, ccLf, aError, sStartLine);

      defaults(sStartLineCr, aError, sStartLineCr);
      set(sStartLineCr, ccLf, aNone, sLineStart);

      // After the start line comes either a header name or the CR of the empty line that ends the
      // headers. A blank is refused, as there is no header here to continue.
      defaults(sLineStart, aError, sLineStart);
      set(sLineStart, ccNameChar, aStartText, sFieldName);
      set(sLineStart, ccCr, aNone, sEndCr);

      // Blanks may stand between a name and its colon, but a line break may not.
      defaults(sFieldName, aError, sFieldName);
      set(sFieldName, ccNameChar, aNone, sFieldName);
      set(sFieldName, ccBlank, aEndFieldName, sAfterName1);
      set(sFieldName, ccColon, aEndFieldName, sBeforeValue1);

      // The first pass fills the single-value states, the second the comma-separated ones; the
      // added n picks the matching row of each pair.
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

         defaults(afterName, aError, afterName);
         set(afterName, ccBlank, aNone, afterName);
         set(afterName, ccColon, aNone, beforeValue);

         // Leading blanks and folded line breaks are passed over here, so a value starts at its
         // first other byte.
         defaults(beforeValue, aStartText, value);
         set(beforeValue, ccBlank, aNone, beforeValue);
         set(beforeValue, ccCr, aNone, beforeValueCr);
         set(beforeValue, ccLf, aError, beforeValue);
         // In a list, a comma before any text is an empty element, and a quote or angle bracket
         // opens a section in which commas do not split.
         if (list)
         {
            set(beforeValue, ccComma, aEmptyElement, beforeValue);
            set(beforeValue, ccQuote, aStartText, sQuoted);
            set(beforeValue, ccLeftAngle, aStartText, sAngle);
         }

         defaults(beforeValueCr, aError, beforeValueCr);
         set(beforeValueCr, ccLf, aNone, beforeValueLf);

         // The byte after CR LF decides: a blank continues the header on a folded line, while a
         // name character or CR shows that it ended without text.
         defaults(beforeValueLf, aError, beforeValueLf);
         set(beforeValueLf, ccNameChar, aEmptyValue, sFieldName);
         set(beforeValueLf, ccBlank, aNone, beforeValue);
         set(beforeValueLf, ccCr, aEmptyValue, sEndCr);

         // Blanks are ordinary text here, so those before a comma or line end remain part of the
         // value.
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

         // The value can be ended only now that the next line is known not to be a continuation. A
         // fold goes back to the value state, and its CR LF stays in the stored text.
         defaults(valueLf, aError, valueLf);
         set(valueLf, ccNameChar, aEndValueAtLineBreak, sFieldName);
         set(valueLf, ccBlank, aNone, value);
         set(valueLf, ccCr, aEndValueAtLineBreak, sEndCr);
      }

      // Commas have no transition of their own inside quotes, so "a, b" in quotes stays one value.
      // The closing quote returns to sValueN, as quotes are tracked in lists alone.
      defaults(sQuoted, aNone, sQuoted);
      set(sQuoted, ccQuote, aNone, sValueN);
      set(sQuoted, ccBackslash, aNone, sQuotedEscape);
      set(sQuoted, ccCr, aNone, sQuotedCr);
      set(sQuoted, ccLf, aError, sQuoted);

      // A CR cannot be escaped: the backslash ends the line inside the quote.
      defaults(sQuotedEscape, aNone, sQuoted);
      set(sQuotedEscape, ccCr, aNone, sQuotedCr);
      set(sQuotedEscape, ccLf, aError, sQuotedEscape);

      defaults(sQuotedCr, aError, sQuotedCr);
      set(sQuotedCr, ccLf, aNone, sQuotedLf);

      // A quote or bracket still open where the header's line ends (no folding follows)
      // ends the value there: a bad value, not a break in the message's lines.
      defaults(sQuotedLf, aError, sQuotedLf);
      set(sQuotedLf, ccBlank, aNone, sQuoted);
      set(sQuotedLf, ccNameChar, aEndValueUnclosedQuote, sFieldName);
      set(sQuotedLf, ccCr, aEndValueUnclosedQuote, sEndCr);

      // Works like a quote but without escapes: the first '>' closes it, whatever stands before.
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

      // The LF of the empty line completes the headers and puts the machine back at the start of a
      // message.
      defaults(sEndCr, aError, sEndCr);
      set(sEndCr, ccLf, aEndHeaders, sMsgStart);
   }

   void defaults(unsigned char state, unsigned char action, unsigned char next)
   {
      for (int c = 0; c < NumCharClasses; ++c)
      {
         transitions[state][c] = Transition{action, next};
      }
   }

   void set(unsigned char state, unsigned char cls, unsigned char action, unsigned char next)
   {
      transitions[state][cls] = Transition{action, next};
   }
};

// Built on first use; a function-local static is constructed exactly once even when two
// threads construct their first scanners together.
const Tables& tables()
{
   static const Tables kTables;
   return kTables;
}

// Returns the first byte of another class, or end; end itself is not read.
inline char* skipClass(char* p, char* const end, const unsigned char* charClass,
                       unsigned char cls)
{
   while (p != end && charClass[static_cast<unsigned char>(*p)] == cls)
   {
      ++p;
   }
   return p;
}

}  // namespace

MsgHeaderScanner::MsgHeaderScanner()
{
   // Builds the shared tables now, so that the first scan does not have to.
   tables();
}

// Drops whatever an earlier message left behind, including one that failed halfway. The message is
// not owned and may be null; the scan then checks and counts without storing.
void MsgHeaderScanner::prepareForMessage(SipMessage* msg)
{
   mMsg = msg;
   mState = sMsgStart;
   mCarriedChars = 0;
   mNumHeaders = 0;
   mHeaderList = nullptr;
}

void MsgHeaderScanner::prepareForFrag(SipMessage* msg, bool hasStartLine)
{
   mMsg = msg;
   // Without a start line, the first byte must begin a header name or the empty line.
   mState = hasStartLine ? sMsgStart : sLineStart;
   mCarriedChars = 0;
   mNumHeaders = 0;
   mHeaderList = nullptr;
}

char* MsgHeaderScanner::allocateBuffer(int size)
{
   return HeaderFieldValue::allocateBuffer(size < 0 ? 0u : static_cast<unsigned int>(size));
}

// Returns HeadersComplete with unprocessed at the first byte after the empty line, NeedMore with
// it at the tail to carry over, or SyntaxError with it at the offending byte.
MsgHeaderScanner::ScanResult MsgHeaderScanner::scanChunk(char* chunk, unsigned int length,
                                                          char** unprocessed)
{
   const Tables& t = tables();
   char* const end = chunk + length;

   unsigned char state = static_cast<unsigned char>(mState);
   char* textStart = nullptr;
   char* p = chunk;
   // The caller has copied the unfinished text to the front of this chunk. Its bytes were already
   // scanned, so the text starts at chunk and scanning resumes behind them.
   if (mCarriedChars > 0 && mCarriedChars <= length)
   {
      textStart = chunk;
      p = chunk + mCarriedChars;
   }
   mCarriedChars = 0;

   for (;; ++p)
   {
      // Jumps over bytes that would keep the state and cause no action. The stop bytes must
      // include those given a different transition in Tables, or that transition would be missed.
      switch (state)
      {
         case sStartLine:
            p = skipUntil<'\r', '\n'>(p, end);
            break;
         case sValue1:
         case sValueN:
            // In a single-value header commas, quotes and brackets are plain text, so the line end
            // is the sole stop.
            p = state == sValue1 ? skipUntil<'\r', '\n'>(p, end)
                                 : skipUntil<'\r', '\n', ',', '"', '<'>(p, end);
            // The usual end of a line, CR LF and then the next name or the empty line, in
            // one step: the same as the three transitions it stands for.
            if (end - p > 2 && p[0] == '\r' && p[1] == '\n')
            {
               // If the next line starts with a blank, the value is folded, and the slower path
               // through the table handles it.
               const unsigned char next = t.charClass[static_cast<unsigned char>(p[2])];
               if (next == ccNameChar || next == ccCr)
               {
                  if (mHeaderList != nullptr)
                  {
                     mMsg->addScannedValue(mHeaderList, mHeaderType, textStart,
                                           static_cast<int>(p - textStart));
                  }
                  ++mNumHeaders;
                  // p moves to the first byte of the next line, where the new text starts. The
                  // loop's ++p then steps past it, as the state already accounts for that byte.
                  p += 2;
                  textStart = p;
                  state = next == ccNameChar ? sFieldName : sEndCr;
                  continue;
               }
            }
            break;
         case sQuoted:
            p = skipUntil<'"', '\\', '\r', '\n'>(p, end);
            break;
         case sAngle:
            p = skipUntil<'>', '\r', '\n'>(p, end);
            break;
         case sFieldName:
            p = skipClass(p, end, t.charClass, ccNameChar);
            break;
         case sAfterName1:
         case sAfterNameN:
         case sBeforeValue1:
         case sBeforeValueN:
            p = skipClass(p, end, t.charClass, ccBlank);
            break;
         default:
            break;
      }
      // Tested before the table lookup, since the byte at end is not part of the text.
      if (p == end)
      {
         mState = state;
         // Unfinished text is handed back to the caller. If a chunk ends in "Subj", 4 bytes are
         // carried, and the next call continues at its fifth byte still in sFieldName.
         mCarriedChars = textStart != nullptr ? static_cast<unsigned int>(end - textStart) : 0;
         *unprocessed = end - mCarriedChars;
         return NeedMore;
      }
      const Transition tr = t.transitions[state][t.charClass[static_cast<unsigned char>(*p)]];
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
            textStart = nullptr;
            break;
         case aEndFieldName:
            mHeaderName = textStart;
            mHeaderNameLength = static_cast<int>(p - textStart);
            mHeaderType = Headers::getType(mHeaderName, mHeaderNameLength);
            if (Headers::isCommaTokenizing(mHeaderType))
            {
               // Moves from sAfterName1 or sBeforeValue1 to the N state right after it.
               ++state;
            }
            // One lookup of the header's list per line, whatever its number of values.
            mHeaderList = mMsg != nullptr
                             ? mMsg->scannedList(mHeaderType, mHeaderName, mHeaderNameLength, true)
                             : nullptr;
            // The name is finished, so a chunk ending before the value starts carries nothing
            // over.
            textStart = nullptr;
            break;
         case aEmptyValue:
            if (mHeaderList != nullptr)
            {
               // A header without text still gets an entry, with a null pointer and length 0.
               mMsg->addScannedValue(mHeaderList, mHeaderType, nullptr, 0);
            }
            ++mNumHeaders;
            textStart = p;
            break;
         case aEndValueUnclosedQuote:
         case aEndValueUnclosedAngle:
            if (mMsg != nullptr)
            {
               const char* what = tr.action == aEndValueUnclosedQuote
                                     ? "Unclosed quote in "
                                     : "Unclosed angle bracket in ";
               // The value is still stored by the case below, up to the end of its line.
               mMsg->markInvalid(what + Headers::getHeaderName(mHeaderType));
            }
            [[fallthrough]];
         case aEndValueAtLineBreak:
            if (mHeaderList != nullptr)
            {
               // p is already on the first byte of the next line, so the CR LF before it is taken
               // off.
               mMsg->addScannedValue(mHeaderList, mHeaderType, textStart,
                                     static_cast<int>((p - 2) - textStart));
            }
            // Counts values rather than lines: a list header with "a, b" adds 2.
            ++mNumHeaders;
            textStart = p;
            break;
         case aEndValueAtComma:
            if (mHeaderList != nullptr)
            {
               // For "<a,b>, c" in a list header, the comma inside the brackets is passed over and
               // the first value is the 5 bytes "<a,b>". The blank before c is skipped in
               // sBeforeValueN.
               mMsg->addScannedValue(mHeaderList, mHeaderType, textStart,
                                     static_cast<int>(p - textStart));
            }
            ++mNumHeaders;
            textStart = nullptr;
            break;
         case aEmptyElement:
            if (mMsg != nullptr)
            {
               // No value is added or counted for an empty element, and the scan goes on.
               mMsg->markInvalid("Empty value in " + Headers::getHeaderName(mHeaderType));
            }
            break;
         case aStartText:
            textStart = p;
            break;
         case aEndHeaders:
            mState = state;
            *unprocessed = p + 1;
            return HeadersComplete;
         default:
            // The state is kept, but a new message needs a prepare call before scanning again.
            mState = state;
            *unprocessed = p;
            return SyntaxError;
      }
   }
}

}  // namespace resip
