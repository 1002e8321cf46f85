#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "rutil/Data.h"

namespace resip
{

// Reassembly of incoming WebSocket frames (RFC 6455 section 5) into whole messages.
// Control frames (close, ping, pong) are kept apart from the data and never joined into
// a message.
class WsFrameExtractor
{
public:
   static constexpr unsigned int mMaxHeaderLen = 14;

   enum Opcode
   {
      Continuation = 0x0,
      Text = 0x1,
      Binary = 0x2,
      Close = 0x8,
      Ping = 0x9,
      Pong = 0xA
   };

   struct ControlFrame
   {
      int opcode;
      Data payload;
   };

   // Asked before a block of that many bytes is taken for a message being assembled; a
   // refusal drops the connection.
   using Admission = std::function<bool(std::size_t)>;

   explicit WsFrameExtractor(unsigned int maxMessage);

   void setAdmission(Admission admit) { mAdmit = std::move(admit); }

   // Consumes the input; the oldest complete message (owned by the caller) or null. The
   // drop flag is set for input the connection cannot survive.
   std::unique_ptr<Data> processBytes(const unsigned char* input, unsigned int len,
                                      bool& dropConnection);
   // The oldest control frame received, in arrival order.
   bool takeControlFrame(ControlFrame& frame);
   // More header bytes needed (0 when the header is complete).
   int parseHeader();
   void joinFrames();
   // Bytes of payload room held for frames and messages not yet handed out.
   std::size_t heldBytes() const;
   // Drops every frame and message not yet handed out.
   void reset();

   // One final frame around the payload; masked with the key when one is given.
   static Data frame(const Data& payload, int opcode = Binary,
                     const unsigned char* maskKey = nullptr);

private:
   void resetHeader();
   // A bigger block for more bytes on the message being assembled; false when it was
   // refused.
   bool makeRoom(Data& into, std::size_t more);

   unsigned int mMaxMessage;
   Admission mAdmit;
   // The data payloads received of the message being assembled (its fragments are
   // appended to one text as they arrive).
   std::deque<Data> mFrames;
   std::deque<std::unique_ptr<Data>> mMessages;
   std::deque<ControlFrame> mControlFrames;
   uint64_t mMessageSize = 0;
   bool mHaveHeader = false;
   unsigned int mHeaderLen = 0;
   unsigned char mHeader[mMaxHeaderLen] = {};
   bool mFinalFrame = false;
   bool mMasked = false;
   int mOpcode = 0;
   unsigned char mMaskingKey[4] = {};
   uint64_t mPayloadLength = 0;
   bool mHavePayload = false;
   Data mPayload;
   uint64_t mPayloadPos = 0;
   // A fragmented data message is being assembled.
   bool mInMessage = false;
};

}  // namespace resip
