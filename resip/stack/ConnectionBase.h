#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <utility>

#include "resip/stack/MsgHeaderScanner.h"
#include "resip/stack/ReceiveAccount.h"
#include "resip/stack/Transport.h"
#include "resip/stack/Tuple.h"

namespace resip
{

class Compression;
class SipMessage;

// What every stream connection keeps: the outgoing records, the receive buffer with the
// message being framed, the failure to report when it dies, and its peer. Stack thread
// only.
class ConnectionBase
{
public:
   enum ConnState
   {
      NewMessage = 0,
      ReadingHeaders = 1,
      PartialBody = 2,
      WebSocket = 4
   };

   enum TransmissionFormat
   {
      Unknown = 0,
      Uncompressed = 1,
      Compressed = 2,
      WebSocketHandshake = 3,
      WebSocketData = 4
   };

   // Largest Content-Length accepted (and WebSocket message size).
   static constexpr unsigned int messageSizeMax = 10485760;
   // First receive buffer, smallest regrown buffer, largest unscanned header remainder.
   static constexpr unsigned int ChunkSize = 8192;
   static constexpr int MaxHeaders = 256;
   static const char connectionStates[5][32];

   ConnectionBase(Transport* transport, const Tuple& who, Compression& compression);
   virtual Transport* transport() const { return mTransport; }
   virtual ~ConnectionBase();
   ConnectionBase(const ConnectionBase&) = delete;
   ConnectionBase& operator=(const ConnectionBase&) = delete;

   // Keep-alive reactions of the framing: a ping (double CRLF) and a pong (single CRLF).
   virtual void onDoubleCRLF() {}
   virtual void onSingleCRLF() {}

   const Tuple& who() const { return mWho; }
   uint32_t getFlowKey() const { return mWho.mFlowKey; }

   // Keeps the first most severe cause: only a greater reason replaces the stored one.
   void setFailureReason(TransportFailure::FailureReason reason, int subCode);
   int getFailureReason() const { return mFailureReason; }
   int getFailureSubCode() const { return mFailureSubCode; }

   uint64_t whenLastUsed() const { return mLastUsed; }
   int getCurrentState() const { return mConnState; }
   std::size_t outstandingSendCount() const { return mOutstandingSends.size(); }
   // Bytes held for framing: the receive buffer, what the message being framed keeps, and
   // what a message reassembled from frames (WebSocket) keeps until it is whole.
   std::size_t framingBytes() const { return mBufferSize + mFrameBytes + mReassemblyBytes; }
   // What the messages this connection delivered still hold.
   const std::shared_ptr<ReceiveAccount>& receiveAccount() const { return mReceiveAccount; }
   const SendData& lastSent() const { return mLastSent; }

   // Framing of SIP over the byte stream.
   // Where the next read goes (allocating and rewinding between messages).
   std::pair<char*, std::size_t> getWriteBuffer();
   std::pair<char*, std::size_t> getCurrentWriteBuffer();
   // Room for extra bytes beyond the free space (the buffer grows by extra; what the
   // message being framed points into stays with it, only the rest is copied).
   char* getWriteBufferForExtraBytes(int extra);
   void setBuffer(char* bytes, int count);
   // bytesRead new bytes at the place getWriteBuffer gave; false: close the connection.
   bool preparseNewBytes(int bytesRead);
   // The header block at the start of the buffer, looked for in the bytesRead new bytes
   // only: once it is whole it is scanned into a new message (mMessage) and true returned.
   bool scanMsgHeader(int bytesRead);

protected:
   friend class ConnectionManager;

   // Hands a complete message to the transport (dropped when its basic check fails),
   // charged to this connection's account with the bytes it holds beyond itself.
   void deliver(SipMessage* msg, bool fromBodyPhase, std::size_t heldBytes);
   void discardFrame();
   // Counts a message this connection hands up against its account.
   void chargeDelivered(SipMessage* msg, std::size_t heldBytes);

   // Whether the framing may take extra more bytes; refused, the connection closes.
   virtual bool admitFraming(std::size_t /*extra*/) { return true; }
   // framingBytes() went from before to after.
   virtual void framingChanged(std::size_t /*before*/, std::size_t /*after*/) {}
   // What the reassembly of messages from frames holds now, counted with the framing.
   void setReassemblyBytes(std::size_t bytes);
   // Lets go of what the reassembly holds; with the rest of the framing.
   virtual void discardReassembly() {}

   unsigned int mSendPos = 0;
   std::list<SendData*> mOutstandingSends;
   Transport* mTransport;
   Tuple mWho;
   int mFailureReason = 0;
   int mFailureSubCode = 0;
   // Set when an outgoing connection broke before it could carry anything (its TLS
   // handshake failed): the transactions waiting on it fail as on a refused connect.
   bool mSetUpFailed = false;
   Compression& mCompression;
   int mSendingTransmissionFormat = Unknown;
   int mReceivingTransmissionFormat = Unknown;
   SendData mLastSent;
   SipMessage* mMessage = nullptr;
   // Bytes of the buffers mMessage took over while its headers came in.
   std::size_t mFrameBytes = 0;
   // What the reassembly of messages from frames holds, as last told.
   std::size_t mReassemblyBytes = 0;
   int mFramingScopes = 0;
   std::shared_ptr<ReceiveAccount> mReceiveAccount;
   char* mBuffer = nullptr;
   std::size_t mBufferPos = 0;
   std::size_t mBufferSize = 0;
   // While headers come in: where in mBuffer the message being framed starts, and where
   // its scan goes on (the scanner's unprocessed bytes). Past mMessageStart the message
   // points into mBuffer.
   std::size_t mMessageStart = 0;
   std::size_t mScanPos = 0;
   // The header block scanMsgHeader looks for cannot be read.
   bool mHeaderScanFailed = false;
   bool mIsReceivedCR = false;
   uint64_t mLastUsed;
   int mConnState = NewMessage;
   MsgHeaderScanner mMsgHeaderScanner;

private:
   class FramingScope;
   // A framing buffer within what admitFraming allows; throws when refused.
   char* frameBuffer(std::size_t size);
   SipMessage* newMessage();
   // Whether the message being framed points into mBuffer.
   bool messageInBuffer() const;
   // The complete message of total bytes (headers of headerBytes) at start, copied into a
   // message of its own so that the buffer stays with the connection; null when the copy
   // does not frame the same way.
   SipMessage* compactCopy(const char* start, std::size_t headerBytes, std::size_t total);
};

std::ostream& operator<<(std::ostream& strm, const ConnectionBase& c);

}  // namespace resip
