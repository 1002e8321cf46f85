/*
 * Turns a byte stream cut at arbitrary points into whole WebSocket messages, and builds outgoing
 * frames. processBytes collects a header through parseHeader, checks it against the message in
 * progress, then appends and unmasks the payload; state kept in the members lets a frame continue
 * in the next call. A finished final data frame moves to mMessages by way of joinFrames, while
 * control frames go to mControlFrames for takeControlFrame. Once dropConnection is set the
 * position in the stream is no longer usable, so the caller has to give up the connection.
 */
#include "resip/stack/WsFrameExtractor.h"

#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

WsFrameExtractor::WsFrameExtractor(unsigned int maxMessage) : mMaxMessage(maxMessage)
{
}

// Prepares for the next frame header. mMessageSize and mInMessage are left alone, because they
// span the fragments of a message.
void WsFrameExtractor::resetHeader()
{
   mHaveHeader = false;
   mHeaderLen = 0;
   mPayloadLength = 0;
   mHavePayload = false;
   mPayload.clear();
   mPayloadPos = 0;
}

// Works on the mHeaderLen bytes gathered so far and may run several times for one header. A masked
// frame with a 300 byte payload first asks for 2 bytes, then for 6 (two of length, four of key),
// and then returns 0.
int WsFrameExtractor::parseHeader()
{
   if (mHeaderLen < 2)
   {
      DebugLog(<< "Too short to contain ws data [0]");
      return static_cast<int>(2 - mHeaderLen);
   }
   mFinalFrame = (mHeader[0] & 0x80) != 0;
   mOpcode = mHeader[0] & 0x0f;
   mMasked = (mHeader[1] & 0x80) != 0;
   if (mHeader[0] & 0x70)
   {
      WarningLog(<< "Unknown extension: " << ((mHeader[0] >> 4) & 0x07));
   }
   const unsigned int code = mHeader[1] & 0x7f;
   unsigned int pos = 2;
   if (code < 126)
   {
      mPayloadLength = code;
   }
   else if (code == 126)
   {
      if (mHeaderLen < 4)
      {
         DebugLog(<< "Too short to contain ws data [1]");
         return static_cast<int>((mMasked ? 8 : 4) - mHeaderLen);
      }
      mPayloadLength = (static_cast<uint64_t>(mHeader[2]) << 8) | mHeader[3];
      pos = 4;
   }
   else
   {
      if (mHeaderLen < 10)
      {
         DebugLog(<< "Too short to contain ws data [2]");
         return static_cast<int>((mMasked ? 14 : 10) - mHeaderLen);
      }
      mPayloadLength = 0;
      for (unsigned int i = 2; i < 10; ++i)
      {
         mPayloadLength = (mPayloadLength << 8) | mHeader[i];
      }
      pos = 10;
   }
   if (mMasked)
   {
      if (mHeaderLen < pos + 4)
      {
         DebugLog(<< "Too short to contain ws data [3]");
         return static_cast<int>(pos + 4 - mHeaderLen);
      }
      for (unsigned int i = 0; i < 4; ++i)
      {
         mMaskingKey[i] = mHeader[pos + i];
      }
   }
   DebugLog(<< "successfully processed a WebSocket frame header, payload length = "
            << mPayloadLength << ", masked = " << mMasked << ", final frame = " << mFinalFrame);
   mHaveHeader = true;
   mHavePayload = false;
   mPayload.clear();
   mPayloadPos = 0;
   return 0;
}

std::unique_ptr<Data> WsFrameExtractor::processBytes(const unsigned char* input,
                                                     unsigned int len, bool& dropConnection)
{
   dropConnection = false;
   unsigned int pos = 0;
   while (input != nullptr && pos < len)
   {
      if (!mHaveHeader)
      {
         DebugLog(<< "Need a header, parsing bytes...");
         int needed = parseHeader();
         // Takes just the bytes parseHeader asks for, so that payload bytes never end up in
         // mHeader. If the input runs out, mHeaderLen keeps the progress and the next call resumes
         // from there.
         while (needed > 0)
         {
            if (mHeaderLen + static_cast<unsigned int>(needed) > mMaxHeaderLen)
            {
               WarningLog(<< "WS Frame header too long");
               dropConnection = true;
               return nullptr;
            }
            while (needed > 0 && pos < len)
            {
               mHeader[mHeaderLen++] = input[pos++];
               --needed;
            }
            if (needed > 0)
            {
               DebugLog(<< "Not enough bytes available to form a full header");
               return nullptr;
            }
            needed = parseHeader();
         }

         const bool control = (mOpcode & 0x08) != 0;
         if (control)
         {
            // RFC 6455 5.5: control frames are short and never fragmented.
            if (mPayloadLength > 125 || !mFinalFrame ||
                (mOpcode != Close && mOpcode != Ping && mOpcode != Pong))
            {
               WarningLog(<< "Invalid WebSocket control frame, opcode = " << mOpcode
                          << ", dropping connection");
               dropConnection = true;
               return nullptr;
            }
         }
         else
         {
            const bool continuation = mOpcode == Continuation;
            // A continuation needs a message in progress, and a text or binary frame needs that
            // there is none. Control frames skip this test, which lets a ping arrive between two
            // fragments.
            if (continuation != mInMessage || (mOpcode != Continuation && mOpcode != Text &&
                                                mOpcode != Binary))
            {
               WarningLog(<< "Unexpected WebSocket data frame, opcode = " << mOpcode
                          << ", dropping connection");
               dropConnection = true;
               return nullptr;
            }
            // The message so far never exceeds the maximum, so this cannot wrap whatever
            // 64-bit length the peer declares.
            if (mPayloadLength > mMaxMessage - mMessageSize)
            {
               WarningLog(<< "WS frame header describes a payload size bigger than "
                             "messageSizeMax, max = "
                          << mMaxMessage << ", dropping connection");
               dropConnection = true;
               return nullptr;
            }
         }
      }

      DebugLog(<< "have header, parsing payload data...");
      const bool control = (mOpcode & 0x08) != 0;
      // A data frame's payload goes straight onto the message it belongs to, which grows
      // with the bytes that arrive, never ahead of them by what the header declares.
      if (!mHavePayload)
      {
         DebugLog(<< "starting new frame buffer");
         mPayload.clear();
         if (!control && mFrames.empty())
         {
            mFrames.emplace_back();
         }
         mHavePayload = true;
      }
      Data& into = control ? mPayload : mFrames.back();
      const uint64_t missing = mPayloadLength - mPayloadPos;
      const uint64_t available = len - pos;
      // May be 0 when the input ends with the header. An empty frame is still completed in this
      // pass, since mPayloadPos then equals mPayloadLength.
      const unsigned int take =
         static_cast<unsigned int>(missing < available ? missing : available);
      if (!control && into.size() + take > into.capacity() && !makeRoom(into, take))
      {
         dropConnection = true;
         return nullptr;
      }
      const Data::size_type start = into.size();
      into.append(reinterpret_cast<const char*>(input + pos), take);
      if (mMasked && take > 0)
      {
         char* bytes = &into[start];
         for (unsigned int i = 0; i < take; ++i)
         {
            // The key index counts from the start of the payload, not of this chunk. If an earlier
            // read brought 5 bytes, the first byte here uses key byte 5 % 4 = 1.
            bytes[i] = static_cast<char>(bytes[i] ^ mMaskingKey[(mPayloadPos + i) % 4]);
         }
      }
      pos += take;
      mPayloadPos += take;

      if (mPayloadPos == mPayloadLength)
      {
         DebugLog(<< "Got a whole frame, queueing it");
         if (control)
         {
            mControlFrames.push_back(ControlFrame{mOpcode, mPayload});
         }
         else
         {
            mMessageSize += mPayloadLength;
            mInMessage = !mFinalFrame;
            if (mFinalFrame)
            {
               joinFrames();
            }
         }
         resetHeader();
      }
   }

   // One message is handed out per call, oldest first, even if the input completed several. The
   // caller gets the rest by calling again with null input.
   if (!mMessages.empty())
   {
      std::unique_ptr<Data> msg = std::move(mMessages.front());
      mMessages.pop_front();
      DebugLog(<< "returning a message, size = " << msg->size());
      return msg;
   }
   DebugLog(<< "no full messages available in queue");
   return nullptr;
}

bool WsFrameExtractor::takeControlFrame(ControlFrame& frame)
{
   if (mControlFrames.empty())
   {
      return false;
   }
   frame = mControlFrames.front();
   mControlFrames.pop_front();
   return true;
}

// Moves the assembled text to mMessages and sets mMessageSize back to 0, so the next message has
// the full limit again.
void WsFrameExtractor::joinFrames()
{
   DebugLog(<< "trying to join frames");
   if (mFrames.empty())
   {
      ErrLog(<< "No frames to join!");
      return;
   }
   auto msg = std::make_unique<Data>();
   if (mFrames.size() == 1)
   {
      *msg = std::move(mFrames.front());
   }
   else
   {
      msg->reserve(static_cast<size_t>(mMessageSize) + 1);
      for (const Data& f : mFrames)
      {
         msg->append(f.data(), f.size());
      }
   }
   mFrames.clear();
   mMessages.push_back(std::move(msg));
   mMessageSize = 0;
}

bool WsFrameExtractor::makeRoom(Data& into, std::size_t more)
{
   // Given a capacity of 1000, 900 bytes held and 300 more, 1200 are needed and 2000 requested;
   // with a maximum of 1500 it would be 1500. The header check in processBytes keeps needed within
   // the maximum.
   const std::size_t needed = into.size() + more;
   // Doubling keeps the copies linear in the bytes; no message needs more than the
   // largest one, whatever fragments it comes in.
   std::size_t want = 2 * into.capacity();
   if (want > mMaxMessage)
   {
      want = mMaxMessage;
   }
   if (want < needed)
   {
      want = needed;
   }
   // Asked before reserve, so a refusal leaves the block as it was.
   if (mAdmit && !mAdmit(want))
   {
      return false;
   }
   into.reserve(want);
   return true;
}

// Clearing mInMessage means the next data frame must start a message. The admission function stays
// set.
void WsFrameExtractor::reset()
{
   resetHeader();
   mFrames.clear();
   mMessages.clear();
   mControlFrames.clear();
   mMessageSize = 0;
   mInMessage = false;
}

// Counts capacity, not size, because makeRoom reserves ahead of the bytes received.
std::size_t WsFrameExtractor::heldBytes() const
{
   std::size_t held = mPayload.capacity();
   for (const Data& f : mFrames)
   {
      held += sizeof(Data) + f.capacity();
   }
   for (const std::unique_ptr<Data>& m : mMessages)
   {
      held += sizeof(Data) + m->capacity();
   }
   return held;
}

// The length form follows the size: an unmasked binary frame begins 0x82 0x05 for 5 bytes and 0x82
// 0x7E 0x01 0x2C for 300. Above 65535 the marker 127 and eight length bytes are used.
Data WsFrameExtractor::frame(const Data& payload, int opcode, const unsigned char* maskKey)
{
   Data out;
   const uint64_t len = payload.size();
   // The longest header is 14 bytes: 2 fixed, 8 of length and 4 of key.
   out.reserve(static_cast<size_t>(len) + 14);
   unsigned char header[14];
   unsigned int n = 0;
   header[n++] = static_cast<unsigned char>(0x80 | (opcode & 0x0f));
   const unsigned char maskBit = maskKey ? 0x80 : 0x00;
   if (len <= 125)
   {
      header[n++] = static_cast<unsigned char>(maskBit | len);
   }
   else if (len <= 0xffff)
   {
      header[n++] = static_cast<unsigned char>(maskBit | 126);
      header[n++] = static_cast<unsigned char>(len >> 8);
      header[n++] = static_cast<unsigned char>(len & 0xff);
   }
   else
   {
      header[n++] = static_cast<unsigned char>(maskBit | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
      {
         header[n++] = static_cast<unsigned char>((len >> shift) & 0xff);
      }
   }
   if (maskKey)
   {
      for (int i = 0; i < 4; ++i)
      {
         header[n++] = maskKey[i];
      }
   }
   out.append(reinterpret_cast<const char*>(header), n);
   if (maskKey)
   {
      // The payload is const and belongs to the caller, so masking works on a copy. Applying the
      // same key again restores the bytes, which is how processBytes unmasks.
      Data body(payload);
      for (size_t i = 0; i < body.size(); ++i)
      {
         body[i] = static_cast<char>(body[i] ^ maskKey[i % 4]);
      }
      out.append(body.data(), body.size());
   }
   else
   {
      out.append(payload.data(), payload.size());
   }
   return out;
}

}  // namespace resip
