#pragma once

#include "resip/stack/HeaderTypes.h"

namespace resip
{

class HeaderFieldValueList;
class SipMessage;

// Cuts received bytes into a start line and raw header values for a message, in one pass
// and resumable across chunk boundaries. No value is parsed or copied: the message gets
// pointers into the caller's buffer.
class MsgHeaderScanner
{
public:
   enum ScanResult
   {
      HeadersComplete = 0,
      NeedMore = 1,
      SyntaxError = 2
   };

   // Zero bytes every receive buffer carries after its text (room a scan may use, and a
   // terminator for code that reads the text as a C string).
   static constexpr int MaxNumCharsChunkOverflow = 5;

   MsgHeaderScanner();

   void prepareForMessage(SipMessage* msg);
   // A message fragment (a sipfrag body), with or without its start line.
   void prepareForFrag(SipMessage* msg, bool hasStartLine);

   // chunk must be followed by one writable byte, as every receive buffer is. On NeedMore
   // the caller keeps the chunk alive, copies the unprocessed tail to the start of the
   // next buffer, appends new bytes and calls again.
   ScanResult scanChunk(char* chunk, unsigned int length, char** unprocessed);

   // size bytes followed by MaxNumCharsChunkOverflow zero bytes, freed with
   // HeaderFieldValue::freeBuffer.
   static char* allocateBuffer(int size);

   int getHeaderCount() const { return mNumHeaders; }

private:
   SipMessage* mMsg = nullptr;
   int mNumHeaders = 0;
   int mState = 0;
   unsigned int mCarriedChars = 0;
   const char* mHeaderName = nullptr;
   int mHeaderNameLength = 0;
   Headers::Type mHeaderType = Headers::UNKNOWN;
   // The current header's list in the message (found when its name ends).
   HeaderFieldValueList* mHeaderList = nullptr;
};

}  // namespace resip
