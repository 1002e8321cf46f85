/*
 * Cuts the byte stream of a connection into SIP messages and reports failed transactions when the
 * connection dies. A reader asks getWriteBuffer for room, fills it and tells preparseNewBytes how
 * many bytes came; that call steps mConnState through keep-alives, headers and body and hands
 * finished messages to the transport through deliver. mBuffer, mBufferPos, mScanPos and
 * mMessageStart carry a half-read message from one read to the next. Header and body values point
 * into the receive buffers, so a buffer in use by a message either passes to that message or is
 * copied from first. Changes in held bytes are announced through FramingScope.
 */
#include "resip/stack/ConnectionBase.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <ostream>

#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

// Indexed by ConnState. No state has the value 3 and WebSocket is 4, so the table needs five
// slots.
const char ConnectionBase::connectionStates[5][32] = {"NewMessage", "ReadingHeaders",
                                                      "PartialBody", "", ""};

namespace
{

// The bounds check keeps a state outside the table from reading past it.
const char* stateName(int state)
{
   return (state >= 0 && state < 5) ? ConnectionBase::connectionStates[state] : "";
}

// Half as much again, but at least ChunkSize: 4000 bytes give 8192, 8000 give 12000. For a nonzero
// count that fits the arithmetic the result is larger than the input, which leaves callers room
// for a zero byte behind the copied data.
std::size_t grown(std::size_t bytes)
{
   const std::size_t want = bytes * 3 / 2;
   return want > ConnectionBase::ChunkSize ? want : ConnectionBase::ChunkSize;
}

// The framing asked for more than the connection may hold.
struct FramingRefused
{
};

// The message's Content-Length; false, and logged, when it cannot be read. The two framing
// steps log it with different trailing space, which log readers match on.
bool contentLengthOf(const SipMessage& msg, unsigned int& length, const char* trail)
{
   // Caught here so that an unreadable value becomes a plain false; preparseNewBytes itself
   // handles only bad_alloc and FramingRefused.
   try
   {
      length = msg.header(h_ContentLength).value();
      return true;
   }
   catch (const BaseException& e)
   {
      WarningLog(<< "Malformed Content-Length in connection-based transport. Not much we can "
                    "do to fix this."
                 << trail << e);
      return false;
   }
}

}  // namespace

// Tells the connection how its framing bytes changed over one step of the framing; a step
// inside another is told with the outer one, so that nothing is told twice.
class ConnectionBase::FramingScope
{
public:
   explicit FramingScope(ConnectionBase& c)
      : mConnection(c), mOuter(c.mFramingScopes++ == 0), mBefore(c.framingBytes())
   {
   }
   ~FramingScope()
   {
      // Runs on every way out, exceptions included, so early returns in the framing need no
      // reporting of their own. The count drops before framingChanged is called, so a scope opened
      // in there by an outermost report counts as outermost again.
      --mConnection.mFramingScopes;
      const std::size_t after = mConnection.framingBytes();
      if (mOuter && after != mBefore)
      {
         mConnection.framingChanged(mBefore, after);
      }
   }
   FramingScope(const FramingScope&) = delete;
   FramingScope& operator=(const FramingScope&) = delete;

private:
   ConnectionBase& mConnection;
   const bool mOuter;
   const std::size_t mBefore;
};

ConnectionBase::ConnectionBase(Transport* transport, const Tuple& who, Compression& compression)
   : mTransport(transport),
     mWho(who),
     mCompression(compression),
     mReceiveAccount(std::make_shared<ReceiveAccount>()),
     mLastUsed(ResipClock::getTimeMs())
{
   // The stored peer is this connection's own copy, so it is tied to the transport here, whatever
   // the caller's tuple held; without a transport the key is 0.
   mWho.mTransport = transport;
   mWho.transportKey = transport ? transport->getKey() : 0;
   mLastSent.data.clear();
   DebugLog(<< "ConnectionBase::ConnectionBase, who: " << mWho << " " << *this);
   DebugLog(<< "No compression library available: " << *this);
}

ConnectionBase::~ConnectionBase()
{
   if (mTransport)
   {
      mTransport->flowTerminated(mWho, mFailureSubCode);
   }

   // A connection that never came up (refused, unreachable, timed out, TLS handshake
   // refused or cut) fails the transactions whose messages waited on it, so they can try
   // another target.
   const bool connectFailed =
      mSetUpFailed ||
      (mFailureReason == TransportFailure::FailureConnectionException &&
       (mFailureSubCode == ECONNREFUSED || mFailureSubCode == ETIMEDOUT ||
        mFailureSubCode == EHOSTUNREACH || mFailureSubCode == ENETUNREACH));
   // Waiting transactions hear of a failed connect in general, except that the two certificate
   // failures keep their own reason.
   TransportFailure::FailureReason reported = TransportFailure::FailureConnect;
   if (mFailureReason == TransportFailure::FailureCertNameMismatch ||
       mFailureReason == TransportFailure::FailureCertValidation)
   {
      reported = static_cast<TransportFailure::FailureReason>(mFailureReason);
   }
   Data lastFailedTid;
   // Each record is deleted whether or not it is reported. Only plain sends with a transaction id
   // are reported, and comparing with the last failed id makes neighbouring records of one
   // transaction report once: ids A, A, B give one failure for A and one for B.
   for (SendData* sd : mOutstandingSends)
   {
      if (connectFailed && mTransport && sd->command == SendData::NoCommand &&
          !sd->transactionId.empty() && sd->transactionId != lastFailedTid)
      {
         lastFailedTid = sd->transactionId;
         mTransport->fail(sd->transactionId, reported, mFailureSubCode);
      }
      delete sd;
   }
   // The message sent last is no longer in the list, so it is looked at separately and skipped if
   // the loop has just failed the same transaction.
   if (connectFailed && mTransport && !mLastSent.data.empty() &&
       !mLastSent.transactionId.empty() && mLastSent.transactionId != lastFailedTid)
   {
      mTransport->fail(mLastSent.transactionId, reported, mFailureSubCode);
   }
   mOutstandingSends.clear();

   // The transaction whose message went out last learns at once that the peer reset
   // the connection, where the transport asks for it.
   if (!mLastSent.data.empty() && mFailureReason == TransportFailure::FailureConnectionException &&
       (mFailureSubCode == ECONNRESET || mFailureSubCode == ENETRESET))
   {
      TcpTransport* tcp = dynamic_cast<TcpTransport*>(mTransport);
      if (tcp && tcp->mFailTransactionOnReset)
      {
         tcp->fail(mLastSent.transactionId, TransportFailure::FailureConnectionException,
                   mFailureSubCode);
      }
   }

   // Buffers given to mMessage with addBuffer go with it; mBuffer is the one still held by the
   // connection and has to be freed separately.
   HeaderFieldValue::freeBuffer(mBuffer);
   mBuffer = nullptr;
   delete mMessage;
   mMessage = nullptr;
   DebugLog(<< "ConnectionBase::~ConnectionBase " << static_cast<const void*>(this));
}

void ConnectionBase::setFailureReason(TransportFailure::FailureReason reason, int subCode)
{
   // Severity is the numeric order of the enum. The sub code changes only together with the
   // reason, so the pair always comes from one failure.
   if (static_cast<int>(reason) > mFailureReason)
   {
      mFailureReason = reason;
      mFailureSubCode = subCode;
   }
}

std::pair<char*, std::size_t> ConnectionBase::getWriteBuffer()
{
   // Only between messages may the position go back to 0. In the other states the bytes before it
   // belong to the message being framed, and the next read has to land behind them.
   if (mConnState == NewMessage)
   {
      mBufferPos = 0;
      if (mBuffer == nullptr)
      {
         DebugLog(<< "Creating buffer for " << *this);
         FramingScope scope(*this);
         try
         {
            mBuffer = frameBuffer(ChunkSize);
         }
         catch (const FramingRefused&)
         {
            // A null pointer with size 0 tells the caller that there is no room to read into.
            // mBufferSize is set only after the allocation, so it still matches the missing
            // buffer.
            return {nullptr, 0};
         }
         mBufferSize = ChunkSize;
      }
   }
   return getCurrentWriteBuffer();
}

std::pair<char*, std::size_t> ConnectionBase::getCurrentWriteBuffer()
{
   if (mBuffer == nullptr)
   {
      return {nullptr, 0};
   }
   return {mBuffer + mBufferPos, mBufferSize - mBufferPos};
}

// Returns the start of the added room, which lies behind all of the old buffer's space. With 8192
// bytes of buffer, a scan position of 6000 and 1000 extra, the message keeps the old buffer, 2192
// bytes move to a new one of 3192, and the result points at offset 2192.
char* ConnectionBase::getWriteBufferForExtraBytes(int extra)
{
   if (extra <= 0)
   {
      return mBuffer;
   }
   FramingScope scope(*this);
   // Header values already scanned point into the buffer: those bytes stay where they are,
   // with the message, and the rest moves to the bigger buffer.
   const std::size_t keep = messageInBuffer() ? mScanPos : 0;
   const std::size_t moved = mBufferSize - keep;
   char* bigger = nullptr;
   try
   {
      bigger = frameBuffer(moved + static_cast<std::size_t>(extra));
   }
   catch (const FramingRefused&)
   {
      return nullptr;
   }
   if (mBuffer)
   {
      // Copies up to the end of the buffer and not just to mBufferPos, so bytes already read into
      // the free space but not yet counted come along.
      std::memcpy(bigger, mBuffer + keep, moved);
   }
   if (keep > 0)
   {
      mMessage->addBuffer(mBuffer);
      mFrameBytes += mBufferSize;
      // Offsets now count from the first moved byte: a position of 8192 with 6000 bytes kept
      // becomes 2192.
      mBufferPos -= keep;
      mScanPos = 0;
      mMessageStart = 0;
   }
   else
   {
      // Nothing points into the old buffer and all of it was copied, so the offsets stay valid as
      // they are.
      HeaderFieldValue::freeBuffer(mBuffer);
   }
   mBuffer = bigger;
   char* room = mBuffer + moved;
   mBufferSize = moved + static_cast<std::size_t>(extra);
   return room;
}

// Takes over bytes and frees the buffer held so far, so bytes must not be that same buffer. A
// count of zero or less gives a size of 0.
void ConnectionBase::setBuffer(char* bytes, int count)
{
   FramingScope scope(*this);
   HeaderFieldValue::freeBuffer(mBuffer);
   mBuffer = bytes;
   mBufferPos = 0;
   mBufferSize = count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Returns the framing to its starting state, with nothing held and framingBytes() at 0. Deleting
// mMessage also gives up the buffers it took over, which is why mFrameBytes is cleared with it.
void ConnectionBase::discardFrame()
{
   FramingScope scope(*this);
   HeaderFieldValue::freeBuffer(mBuffer);
   mBuffer = nullptr;
   mBufferPos = 0;
   mBufferSize = 0;
   delete mMessage;
   mMessage = nullptr;
   mFrameBytes = 0;
   mMessageStart = 0;
   mScanPos = 0;
   mConnState = NewMessage;
   discardReassembly();
   mReassemblyBytes = 0;
}

void ConnectionBase::setReassemblyBytes(std::size_t bytes)
{
   FramingScope scope(*this);
   mReassemblyBytes = bytes;
}

// A message whose scan has not moved past its start has no values in the buffer yet, so the buffer
// can then be replaced and freed.
bool ConnectionBase::messageInBuffer() const
{
   return mMessage != nullptr && mConnState == ReadingHeaders && mScanPos > mMessageStart;
}

// Asks admission for the whole new size, since an old buffer may still be held while its bytes are
// copied across. The caller must set mBufferSize itself, and only after this returns.
char* ConnectionBase::frameBuffer(std::size_t size)
{
   if (!admitFraming(size))
   {
      throw FramingRefused();
   }
   return MsgHeaderScanner::allocateBuffer(static_cast<int>(size));
}

SipMessage* ConnectionBase::newMessage()
{
   SipMessage* msg = new SipMessage(mTransport);
   DebugLog(<< "ConnectionBase::process setting source " << mWho);
   msg->setSource(mWho);
   if (mTransport)
   {
      msg->setInterfaceName(mTransport->interfaceName());
      msg->setTlsDomain(mTransport->tlsDomain());
   }
   return msg;
}

SipMessage* ConnectionBase::compactCopy(const char* start, std::size_t headerBytes,
                                        std::size_t total)
{
   std::unique_ptr<SipMessage> msg(newMessage());
   char* bytes = msg->receiveBuffer(total);
   std::memcpy(bytes, start, total);
   // A scanner of its own leaves the state of mMsgHeaderScanner alone, so on a null result the
   // caller can go on with the message it already has.
   MsgHeaderScanner scanner;
   scanner.prepareForMessage(msg.get());
   char* unprocessed = bytes;
   if (scanner.scanChunk(bytes, static_cast<unsigned int>(total), &unprocessed) !=
          MsgHeaderScanner::HeadersComplete ||
       static_cast<std::size_t>(unprocessed - bytes) != headerBytes)
   {
      return nullptr;
   }
   msg->setBody(unprocessed, static_cast<unsigned int>(total - headerBytes));
   return msg.release();
}

void ConnectionBase::chargeDelivered(SipMessage* msg, std::size_t heldBytes)
{
   // The size of the message object is added here, so heldBytes must count only its buffers.
   msg->chargeReceive(mReceiveAccount, sizeof(SipMessage) + heldBytes);
}

bool ConnectionBase::scanMsgHeader(int bytesRead)
{
   if (mBuffer == nullptr || bytesRead < 0)
   {
      return false;
   }
   FramingScope scope(*this);
   // Position 0 is the sign of a new block, and it is also what clears an earlier scan failure;
   // until then later bytes are counted but not scanned.
   if (mBufferPos == 0)
   {
      // A new header block: looked for without a message, which is made once it is whole.
      mMsgHeaderScanner.prepareForMessage(nullptr);
      mScanPos = 0;
      mHeaderScanFailed = false;
   }
   const std::size_t end = mBufferPos + static_cast<std::size_t>(bytesRead);
   mBufferPos = end;
   if (mHeaderScanFailed)
   {
      return false;
   }
   char* unprocessed = mBuffer + mScanPos;
   const MsgHeaderScanner::ScanResult found = mMsgHeaderScanner.scanChunk(
      unprocessed, static_cast<unsigned int>(end - mScanPos), &unprocessed);
   if (found == MsgHeaderScanner::NeedMore)
   {
      mScanPos = static_cast<std::size_t>(unprocessed - mBuffer);
      return false;
   }
   if (found == MsgHeaderScanner::HeadersComplete)
   {
      // The first pass only found the end of the block and stored nothing. This second pass runs
      // from the start of the buffer to fill the message, which then stays in mMessage.
      delete mMessage;
      mMessage = newMessage();
      mMsgHeaderScanner.prepareForMessage(mMessage);
      unprocessed = mBuffer;
      if (mMsgHeaderScanner.scanChunk(mBuffer, static_cast<unsigned int>(end), &unprocessed) ==
          MsgHeaderScanner::HeadersComplete)
      {
         return true;
      }
      delete mMessage;
      mMessage = nullptr;
   }
   DebugLog(<< "Failed to parse message, more bytes needed" << Data(mBuffer, end));
   mHeaderScanFailed = true;
   return false;
}

void ConnectionBase::deliver(SipMessage* raw, bool fromBodyPhase, std::size_t heldBytes)
{
   // Owns the message from here on, so each early return deletes it.
   std::unique_ptr<SipMessage> msg(raw);
   if (!mTransport)
   {
      return;
   }
   // The framing is whole again before a message is delivered: whatever throws here drops
   // this message alone, and the connection reads on.
   try
   {
      if (!mTransport->basicCheck(*msg))
      {
         return;
      }
      // Charged only after the basic check, so a dropped message never counts against the account.
      chargeDelivered(msg.get(), heldBytes);
      Transport::stampReceived(msg.get());
      if (fromBodyPhase)
      {
         DebugLog(<< "##ConnectionBase: " << *this << " received: " << Message::Brief(*msg));
      }
      else
      {
         DebugLog(<< "##Connection: " << *this << " received: " << Message::Brief(*msg));
      }
      mTransport->pushRxMsgUp(msg.release());
   }
   catch (const std::exception& e)
   {
      // If pushRxMsgUp itself throws, the message has already been released and msg.get() is null
      // here.
      mTransport->receiveFailed(msg.get(), e);
   }
}

// Loops while the read still holds bytes, since one read may carry keep-alives and several
// messages. True means wait for more, false means close. On entry mBufferPos marks where the new
// bytes begin.
bool ConnectionBase::preparseNewBytes(int bytesRead)
{
   DebugLog(<< "In State: " << stateName(mConnState));
   std::size_t remaining = bytesRead > 0 ? static_cast<std::size_t>(bytesRead) : 0;
   FramingScope scope(*this);

   try
   {
      for (;;)
      {
         switch (mConnState)
         {
            case NewMessage:
            {
               if (remaining == 0 || mBuffer == nullptr)
               {
                  return true;
               }
               const char* p = mBuffer + mBufferPos;
               // The four-byte test has to come first, or a ping would be taken for two pongs.
               // Three CRLFs before a request give one ping and one pong, and the message then
               // starts at offset 6.
               if (remaining >= 4 && std::memcmp(p, "\r\n\r\n", 4) == 0)
               {
                  DebugLog(<< "Got incoming double-CRLF keepalive (aka ping).");
                  mBufferPos += 4;
                  remaining -= 4;
                  onDoubleCRLF();
               }
               else if (remaining >= 2 && p[0] == '\r' && p[1] == '\n')
               {
                  mBufferPos += 2;
                  remaining -= 2;
                  onSingleCRLF();
               }
               else if (p[0] == '\r')
               {
                  mBufferPos += 1;
                  DebugLog(<< "set mIsReceivedCR = true");
                  mIsReceivedCR = true;
                  remaining -= 1;
               }
               else if (p[0] == '\n' && mIsReceivedCR)
               {
                  mBufferPos += 1;
                  DebugLog(<< "Receive CR and LF for keep-alive PONG");
                  remaining -= 1;
                  onSingleCRLF();
                  mIsReceivedCR = false;
               }
               else
               {
                  mIsReceivedCR = false;
                  // The message is framed where it lies: what came before it in the buffer
                  // is not moved, for each of many messages in one read.
                  mMessageStart = mBufferPos;
                  mScanPos = mBufferPos;
                  mMessage = newMessage();
                  mFrameBytes = 0;
                  mMsgHeaderScanner.prepareForMessage(mMessage);
                  mConnState = ReadingHeaders;
                  // Leaves only the switch: mBufferPos and remaining are unchanged, and the loop
                  // scans the same bytes as headers.
                  break;
               }
               // Only keep-alives came, so the buffer is given back and an idle connection holds
               // none.
               if (remaining == 0)
               {
                  HeaderFieldValue::freeBuffer(mBuffer);
                  mBuffer = nullptr;
                  mBufferPos = 0;
                  mBufferSize = 0;
                  return true;
               }
               break;
            }

            case ReadingHeaders:
            {
               // The scan goes on from where it stopped: each byte is looked at once, however
               // the peer cuts its reads.
               const std::size_t end = mBufferPos + remaining;
               char* unprocessed = mBuffer + mScanPos;
               const MsgHeaderScanner::ScanResult result = mMsgHeaderScanner.scanChunk(
                  unprocessed, static_cast<unsigned int>(end - mScanPos), &unprocessed);
               if (result == MsgHeaderScanner::SyntaxError)
               {
                  WarningLog(<< "Discarding preparse!");
                  discardFrame();
                  return false;
               }
               // Tested after partial scans too, so an endless header block is cut off before it
               // is complete; 256 headers pass, 257 do not.
               if (mMsgHeaderScanner.getHeaderCount() > MaxHeaders)
               {
                  WarningLog(<< "Discarding preparse; too many headers");
                  discardFrame();
                  return false;
               }
               const std::size_t scanned = static_cast<std::size_t>(unprocessed - mBuffer);
               const std::size_t unconsumed = end - scanned;
               if (result == MsgHeaderScanner::NeedMore)
               {
                  // What stays unscanned is a single unfinished field. 8192 bytes of it are still
                  // accepted and moved to a buffer of 12288; one byte more is refused.
                  if (unconsumed > ChunkSize)
                  {
                     WarningLog(<< "Discarding preparse; header-field-value (or header name) "
                                   "too long");
                     discardFrame();
                     return false;
                  }
                  // Set before messageInBuffer() below, which compares mScanPos with mMessageStart
                  // to decide who keeps the old buffer.
                  mScanPos = scanned;
                  mBufferPos = end;
                  if (end < mBufferSize)
                  {
                     // The next read lands behind these bytes, in the same buffer.
                     return true;
                  }
                  // Full: the unscanned tail starts a new buffer. The old one goes with the
                  // message when the message points into it.
                  const std::size_t size = grown(unconsumed);
                  // Allocated before the old buffer changes hands, so that a refusal finds each
                  // buffer with one owner and discardFrame frees it once.
                  char* bigger = frameBuffer(size);
                  std::memcpy(bigger, unprocessed, unconsumed);
                  if (messageInBuffer())
                  {
                     mMessage->addBuffer(mBuffer);
                     mFrameBytes += mBufferSize;
                  }
                  else
                  {
                     HeaderFieldValue::freeBuffer(mBuffer);
                  }
                  mBuffer = bigger;
                  mBufferSize = size;
                  mBufferPos = unconsumed;
                  mMessageStart = 0;
                  mScanPos = 0;
                  return true;
               }

               unsigned int contentLength = 0;
               if (!contentLengthOf(*mMessage, contentLength, "  "))
               {
                  discardFrame();
                  return false;
               }

               if (contentLength > messageSizeMax)
               {
                  WarningLog(<< "Content-Length in connection-based transport exceeds maximum "
                             << messageSizeMax);
                  discardFrame();
                  return false;
               }

               // A whole message in a buffer at least twice its size takes a copy of just
               // its bytes: the buffer, and what follows in it, stay here.
               const std::size_t headerBytes = scanned - mMessageStart;
               const std::size_t total = headerBytes + contentLength;
               // mFrameBytes must be 0 because only then do the headers lie wholly in this buffer,
               // as the copy needs. In a buffer of 8192, a message of 600 bytes is copied out,
               // while one of 5000 takes the buffer along.
               if (unconsumed >= contentLength && mFrameBytes == 0 && total * 2 <= mBufferSize)
               {
                  if (SipMessage* copy = compactCopy(mBuffer + mMessageStart, headerBytes, total))
                  {
                     delete mMessage;
                     mMessage = nullptr;
                     const std::size_t overhang = unconsumed - contentLength;
                     mConnState = NewMessage;
                     mScanPos = 0;
                     if (overhang > 0)
                     {
                        // The next message is framed where it lies.
                        mBufferPos = scanned + contentLength;
                        mMessageStart = mBufferPos;
                        remaining = overhang;
                        DebugLog(<< "Extra bytes after message: " << overhang);
                     }
                     else
                     {
                        HeaderFieldValue::freeBuffer(mBuffer);
                        mBuffer = nullptr;
                        mBufferPos = 0;
                        mBufferSize = 0;
                        mMessageStart = 0;
                     }
                     deliver(copy, false, total);
                     if (overhang == 0)
                     {
                        return true;
                     }
                     break;
                  }
               }

               // Header values point into this buffer: it goes with the message.
               mMessage->addBuffer(mBuffer);
               mFrameBytes += mBufferSize;
               mBuffer = nullptr;
               mBufferSize = 0;
               mBufferPos = 0;
               mMessageStart = 0;
               mScanPos = 0;

               if (unconsumed < contentLength)
               {
                  DebugLog(<< "partial body received");
                  std::size_t size = grown(unconsumed);
                  // Capped at the body length, so an ordinary read cannot run into the next
                  // message. With 3000 bytes in, a body of 20000 starts with 8192 and a body of
                  // 5000 gets exactly 5000.
                  if (size > contentLength)
                  {
                     size = contentLength;
                  }
                  mBuffer = frameBuffer(size);
                  mBufferSize = size;
                  std::memcpy(mBuffer, unprocessed, unconsumed);
                  mBufferPos = unconsumed;
                  mConnState = PartialBody;
                  return true;
               }

               const std::size_t overhang = unconsumed - contentLength;
               mConnState = NewMessage;
               if (overhang > 0)
               {
                  const std::size_t size = grown(overhang);
                  mBuffer = frameBuffer(size);
                  mBufferSize = size;
                  // The old buffer leaves with the finished message, so the bytes after it need a
                  // buffer of their own, read again from position 0.
                  std::memcpy(mBuffer, unprocessed + contentLength, overhang);
                  mBuffer[overhang] = 0;
                  mBufferPos = 0;
                  remaining = overhang;
                  DebugLog(<< "Extra bytes after message: " << overhang);
                  DebugLog(<< Data(mBuffer, static_cast<Data::size_type>(overhang)));
               }
               SipMessage* msg = mMessage;
               mMessage = nullptr;
               const std::size_t held = mFrameBytes;
               mFrameBytes = 0;
               msg->setBody(unprocessed, contentLength);
               deliver(msg, false, held);
               if (overhang == 0)
               {
                  return true;
               }
               break;
            }

            case PartialBody:
            {
               unsigned int contentLength = 0;
               if (!contentLengthOf(*mMessage, contentLength, " "))
               {
                  discardFrame();
                  return false;
               }

               // In this state mBuffer holds body bytes only, from offset 0, so mBufferPos is also
               // the number of body bytes received.
               mBufferPos += remaining;
               if (mBufferPos >= contentLength)
               {
                  // A TLS read may have taken bytes past the body: they begin the next
                  // message.
                  const std::size_t overhang = mBufferPos - contentLength;
                  char* next = nullptr;
                  std::size_t nextSize = 0;
                  if (overhang > 0)
                  {
                     nextSize = grown(overhang);
                     // Allocated while mMessage and mBuffer are still in place, so that a refusal
                     // can discard both.
                     next = frameBuffer(nextSize);
                     std::memcpy(next, mBuffer + contentLength, overhang);
                     next[overhang] = 0;
                  }
                  SipMessage* msg = mMessage;
                  mMessage = nullptr;
                  msg->addBuffer(mBuffer);
                  msg->setBody(mBuffer, contentLength);
                  // Has to be computed before mBufferSize takes the size of the next buffer.
                  const std::size_t held = mFrameBytes + mBufferSize;
                  mFrameBytes = 0;
                  mBuffer = next;
                  mBufferPos = 0;
                  mBufferSize = nextSize;
                  mConnState = NewMessage;
                  deliver(msg, true, held);
                  if (overhang == 0)
                  {
                     return true;
                  }
                  remaining = overhang;
                  break;
               }
               if (mBufferPos >= mBufferSize)
               {
                  // Grows by half up to the body length: for 20000 bytes the sizes run 8192,
                  // 12288, 18432, 20000. A size of 1 would stay 1 through integer division, hence
                  // the step of at least one byte below.
                  std::size_t size = mBufferPos * 3 / 2;
                  if (size <= mBufferPos)
                  {
                     size = mBufferPos + 1;
                  }
                  if (size > contentLength)
                  {
                     size = contentLength;
                  }
                  if (!admitFraming(size))
                  {
                     throw FramingRefused();
                  }
                  // A large body's buffer grows where it lies (pages remapped, not copied):
                  // no second copy of it while it comes in.
                  try
                  {
                     mBuffer = HeaderFieldValue::resizeBuffer(
                        mBuffer, static_cast<unsigned int>(mBufferPos),
                        static_cast<unsigned int>(size));
                  }
                  catch (const std::bad_alloc&)
                  {
                     ErrLog(<< "Failed to alloc a buffer while receiving body!");
                     return false;
                  }
                  mBufferSize = size;
               }
               return true;
            }

            default:
               // States without framing here, such as WebSocket, leave the bytes untouched.
               return true;
         }
      }
   }
   catch (const std::bad_alloc&)
   {
      ErrLog(<< "Failed to alloc a buffer during preparse!");
      return false;
   }
   catch (const FramingRefused&)
   {
      WarningLog(<< "Closing " << *this << ": what it holds for framing passes the budget");
      discardFrame();
      return false;
   }
}

std::ostream& operator<<(std::ostream& strm, const ConnectionBase& c)
{
   strm << "CONN_BASE: " << static_cast<const void*>(&c) << " " << c.who();
   return strm;
}

}  // namespace resip
