/*
 * Moves bytes between one stream socket and the message framing. Outgoing records wait in
 * mOutstandingSends: requestWrite() queues them, performWrite() sends from the front one, and
 * mSendPos remembers how far it got. Incoming bytes go from read() to the SIP or WebSocket
 * framing, chosen by the receiving format. The connection manager's lists decide when either side
 * runs. Failures travel up as negative results to performReads() or performWrites(), which call
 * finalizeConnection(); that deletes the object, so callers must stop at once on false.
 */
#include "resip/stack/Connection.h"

#include <sys/socket.h>

#include <chrono>
#include <exception>
#include <ostream>
#include <thread>

#include "platform/net/sockopt.h"
#include "resip/stack/ConnectionManager.h"
#include "resip/stack/InteropHelper.h"
#include "resip/stack/SocketHelpers.h"
#include "resip/stack/TcpBaseTransport.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"
#include "rutil/Symbols.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

namespace
{
// What a queued record holds: itself and its texts.
std::size_t sendCost(const SendData& data)
{
   // The queue total rises and falls by this sum, so a record's texts must keep their size while
   // it is queued.
   return sizeof(SendData) + data.data.size() + data.transactionId.size() +
          data.sigcompId.size();
}
}  // namespace

bool Connection::mEnablePostConnectSocketFuncCall = false;

Connection::Connection(Transport* transport, const Tuple& who, int fd, Compression& compression)
   : ConnectionBase(transport, who, compression)
{
   // The descriptor lives in the flow key, where getSocket() finds it, so it must be stored before
   // the manager is given this connection.
   mWho.mFlowKey = static_cast<uint32_t>(fd);
   DebugLog(<< "Connection::Connection: new connection created to who: " << mWho);
   if (transport && (transport->transport() == WS || transport->transport() == WSS))
   {
      mSendingTransmissionFormat = WebSocketHandshake;
      mReceivingTransmissionFormat = WebSocketHandshake;
   }
   // Descriptor 0 stands for no socket. Such a connection is not registered, and the destructor
   // makes the same test so that it neither unregisters nor closes anything.
   if (fd != 0 && transport)
   {
      getConnectionManager().addConnection(this);
   }
}

Connection::~Connection()
{
   InfoLog(<< "Connection::~Connection +++");
   const int fd = getSocket();
   if (fd != 0 && mTransport)
   {
      // Unregistering comes before the close, while the descriptor still belongs to this
      // connection; once closed, its number can be reused for another socket.
      getConnectionManager().removeConnection(this);
      InfoLog(<< "Connection::~Connection " << mWho);
      InfoLog(<< "Connection::~Connection : mNeedSocketReset: " << mNeedSocketReset);
      InfoLog(<< "Connection::~Connection : GracefulShutdownEnabled: "
              << mTransport->isGracefulClose());

      linger lingerOption{};
      lingerOption.l_onoff = 1;
      if (!mTransport->isSuspended() && mTransport->isGracefulClose() && !mNeedSocketReset)
      {
         // The linger time is in seconds: the close may wait up to one second for unsent bytes to
         // go out.
         lingerOption.l_linger = 1;
      }
      else
      {
         // A zero linger makes the close a reset instead of a shutdown.
         lingerOption.l_linger = 0;
         InfoLog(<< "Suspend state - (" << mTransport->isSuspended()
                 << "): use SO_LINGER option");
      }
      platform::net::setSocketOption(fd, SOL_SOCKET, SO_LINGER, &lingerOption,
                                     sizeof(lingerOption));
      closeSocket(fd);
   }
   InfoLog(<< "Connection::~Connection ---");
}

ConnectionManager& Connection::getConnectionManager() const
{
   // The cast is unchecked: the transport must be non-null and derived from TcpBaseTransport.
   return static_cast<TcpBaseTransport*>(mTransport)->getConnectionManager();
}

void Connection::requestWrite(SendData* data)
{
   if (data == nullptr)
   {
      return;
   }
   // The first record into an empty queue restarts the progress time, so an idle spell does not
   // look like a stalled write.
   if (mOutstandingSends.empty())
   {
      mLastSendProgress = ResipClock::getTimeMs();
   }
   mOutstandingSends.push_back(data);
   mQueuedSendBytes += sendCost(*data);
   // One record alone always goes, whatever its size.
   const std::size_t bound = mInbound ? ConnectionManager::MaxQueuedSendBytes
                                      : ConnectionManager::MaxQueuedSendBytes + messageSizeMax;
   // A MaxQueuedSendBytes of zero turns the check off. With an inbound bound of 100, a lone record
   // costing 500 passes, but two costing 60 each make 120 and overflow.
   if (ConnectionManager::MaxQueuedSendBytes != 0 && mQueuedSendBytes > bound &&
       mOutstandingSends.size() > 1 && !mSendOverflow)
   {
      WarningLog(<< "Closing " << *this << ": " << mQueuedSendBytes << " bytes in "
                 << mOutstandingSends.size() << " records wait to be written, past "
                 << bound);
      // Only a flag is set, because this can run from inside read() through a keep-alive answer.
      // The next read() returns -1, and performReads() then closes the connection.
      mSendOverflow = true;
   }
   if (isWritable())
   {
      ensureWritable();
   }
}

void Connection::ensureWritable()
{
   // The flag mirrors membership of the manager's write list, so the connection is not added
   // twice.
   if (!mInWritable)
   {
      getConnectionManager().addToWritable(this);
      mInWritable = true;
   }
}

void Connection::removeFrontOutstandingSend()
{
   if (mOutstandingSends.empty())
   {
      return;
   }
   SendData* sd = mOutstandingSends.front();
   mLastSent = *sd;
   const std::size_t cost = sendCost(*sd);
   // The total is unsigned, so it is held at zero rather than allowed to wrap.
   mQueuedSendBytes = mQueuedSendBytes > cost ? mQueuedSendBytes - cost : 0;
   delete sd;
   mOutstandingSends.pop_front();
   if (mOutstandingSends.empty())
   {
      getConnectionManager().removeFromWritable(this);
      mInWritable = false;
   }
}

void Connection::enableFlowTimer()
{
   if (!mFlowTimerEnabled)
   {
      mFlowTimerEnabled = true;
      getConnectionManager().moveToFlowTimerLru(this);
   }
}

// A result of 0 ends the loop in performWrites() but is no failure: records may still be queued,
// and they wait for the next write pass.
int Connection::performWrite()
{
   // A lower layer owns the socket's writes for now. The records stay queued, and ensureWritable()
   // has to put the connection back on the write list before they can go.
   if (transportWrite())
   {
      getConnectionManager().removeFromWritable(this);
      mInWritable = false;
      return 0;
   }
   if (mOutstandingSends.empty())
   {
      getConnectionManager().removeFromWritable(this);
      mInWritable = false;
      return 0;
   }

   SendData* sd = mOutstandingSends.front();
   // Commands take their turn in the queue, so records queued ahead of a close command have been
   // written before -1 ends the connection.
   switch (sd->command)
   {
      case SendData::CloseConnectionCommand:
         return -1;
      case SendData::EnableFlowTimerCommand:
         enableFlowTimer();
         removeFrontOutstandingSend();
         return 0;
      default:
         break;
   }

   switch (mSendingTransmissionFormat)
   {
      case WebSocketData:
      {
         SendData* framed = wsFrame(*sd);
         if (framed == nullptr)
         {
            return -1;
         }
         const std::size_t cost = sendCost(*sd);
         // The framed record replaces the plain one, so the total swaps one cost for the other:
         // with 5000 queued, a record of 1000 framed to 1008 leaves 5008.
         mQueuedSendBytes = (mQueuedSendBytes > cost ? mQueuedSendBytes - cost : 0) +
                            sendCost(*framed);
         delete sd;
         mOutstandingSends.front() = framed;
         sd = framed;
         break;
      }
      case WebSocketHandshake:
         mSendingTransmissionFormat = WebSocketData;
         break;
      case Unknown:
         // No compression library: a compartment id never turns compression on.
         mSendingTransmissionFormat = Uncompressed;
         break;
      default:
         break;
   }

   if (mEnablePostConnectSocketFuncCall && mRequestPostConnectSocketFuncCall)
   {
      // Cleared before the call, so the callback runs once per request.
      mRequestPostConnectSocketFuncCall = false;
      mTransport->callSocketFunc(getSocket());
   }

   const unsigned int size = static_cast<unsigned int>(sd->data.size());
   if (mSendPos >= size)
   {
      // Nothing (left) to write in this record.
      mSendPos = 0;
      removeFrontOutstandingSend();
      return 0;
   }
   const int bytesWritten =
      write(sd->data.data() + mSendPos, static_cast<int>(size - mSendPos));
   DebugLog(<< "Interface : " << mWho.mInterface << ", Tried to send " << (size - mSendPos)
            << " bytes, sent " << bytesWritten << " bytes");
   if (bytesWritten < 0)
   {
      InfoLog(<< "Write failed on socket: " << getSocket() << ", closing connection");
      return -1;
   }
   // A result of 0 changes neither the position nor the progress time, so a blocked peer shows as
   // an ageing lastSendProgress().
   if (bytesWritten > 0)
   {
      mLastSendProgress = ResipClock::getTimeMs();
      mSendPos += static_cast<unsigned int>(bytesWritten);
      if (mSendPos == size)
      {
         mSendPos = 0;
         removeFrontOutstandingSend();
      }
   }
   return bytesWritten;
}

// A max of 0 sets no limit. Otherwise it counts successful writes: with 3, the count drops to 2,
// then 1, and the third write returns true.
bool Connection::performWrites(unsigned int max)
{
   int res = 0;
   try
   {
      while ((res = performWrite()) >= 1)
      {
         if (mOutstandingSends.empty() || max == 1)
         {
            return true;
         }
         if (max > 0)
         {
            --max;
         }
      }
   }
   catch (const std::exception& e)
   {
      // A record half-written, or a handshake half-done: the connection cannot go on.
      ErrLog(<< "Closing " << *this << " after a failed write: " << e.what());
      res = -1;
   }
   if (res < 0)
   {
      // This may delete the object, so nothing but the return may follow.
      finalizeConnection();
      return false;
   }
   return true;
}

int Connection::read()
{
   if (mDoomed || mSendOverflow)
   {
      return -1;
   }
   if (getConnectionManager().shouldHoldBack(*this))
   {
      // The peer's bytes wait in its own TCP window until the library has consumed
      // what this connection (or all inbound ones) delivered.
      getConnectionManager().holdRead(this);
      // Zero ends the loop in performReads() without closing the connection.
      return 0;
   }
   std::pair<char*, std::size_t> writePair = getWriteBuffer();
   if (writePair.first == nullptr || writePair.second == 0)
   {
      ErrLog(<< "No room to read into on " << *this);
      return -1;
   }
   std::size_t bytesToRead = writePair.second;
   // A larger buffer is filled over several reads: room for 20000 bytes still asks the socket for
   // 8192.
   if (bytesToRead > static_cast<std::size_t>(MaxReadSize))
   {
      bytesToRead = MaxReadSize;
   }
   const int bytesRead = read(writePair.first, static_cast<int>(bytesToRead));
   if (bytesRead < 1)
   {
      return bytesRead;
   }
   // The scanner's buffers have spare room; the framing may look one byte past the data.
   writePair = getCurrentWriteBuffer();
   writePair.first[bytesRead] = 0;
   // Reached only when bytes arrived; an empty or failed read has already returned.
   getConnectionManager().touch(this);

   switch (mReceivingTransmissionFormat)
   {
      case WebSocketData:
         return wsProcessData(bytesRead) && !mSendOverflow ? bytesRead : -1;
      case WebSocketHandshake:
      {
         bool dropConnection = false;
         if (!wsProcessHandshake(bytesRead, dropConnection))
         {
            // An incomplete handshake that need not be dropped returns its byte count, so the
            // connection stays open and later reads can complete it.
            return dropConnection ? -1 : bytesRead;
         }
         // The handshake's answer is written at once, before the receiving format changes to
         // WebSocketData.
         ensureWritable();
         if (!performWrites(0))
         {
            // The connection is gone; the caller must neither read nor finalise it again.
            return -2;
         }
         mReceivingTransmissionFormat = WebSocketData;
         return bytesRead;
      }
      default:
         if (!preparseNewBytes(bytesRead))
         {
            return -1;
         }
         // A keep-alive answer may have passed the send queue's bound.
         return mSendOverflow ? -1 : bytesRead;
   }
}

bool Connection::performReads(unsigned int max)
{
   int bytesRead = 0;
   try
   {
      while ((bytesRead = read()) > 0)
      {
         DebugLog(<< "Connection::performReads() " << " read=" << bytesRead);
         if (max == 1)
         {
            return true;
         }
         if (max > 0)
         {
            --max;
         }
      }
   }
   catch (const std::exception& e)
   {
      // The framing may be left half-done: the connection cannot be read on.
      ErrLog(<< "Closing " << *this << " after a failed read: " << e.what());
      bytesRead = -1;
   }
   // The nested write has already finalised the connection, so no member may be touched here, and
   // finalising again would use a deleted object.
   if (bytesRead == -2)
   {
      return false;
   }
   if (bytesRead < 0)
   {
      DebugLog(<< "Closing connection bytesRead=" << bytesRead);
      finalizeConnection();
      return false;
   }
   return true;
}

// Errors come first, then writes, then reads. Each step returns as soon as the connection may be
// gone, since the next would use its members.
void Connection::processPollEvent(FdPollEventMask mask)
{
   if (mask & FPEM_Error)
   {
      const int err = getSocketError(getSocket());
      InfoLog(<< "Exception on socket " << getSocket() << " code: " << err
              << "; closing connection");
      setFailureReason(TransportFailure::FailureConnectionException, err);
      finalizeConnection();
      return;
   }
   if (mask & FPEM_Write)
   {
      if (!performWrites(0))
      {
         return;
      }
   }
   if (mask & FPEM_Read)
   {
      // performReads() must stay the first operand: when it is false, mReadHeld may no longer
      // exist. One pass takes at most 8 reads of 8192 bytes, 65536 in all. Bytes left inside the
      // connection raise no socket event, so the manager is asked to come back for them, unless
      // reading is held.
      if (performReads(MaxReadsPerPass) && !mReadHeld && hasBufferedData())
      {
         getConnectionManager().readAgain(this);
      }
   }
}

bool Connection::finalizeConnection()
{
   InfoLog(<< "Connection::finalizeConnection +++");
   bool doDelete = false;
   if (mFinalizeMutex.try_lock())
   {
      InfoLog(<< "Connection::finalizeConnection mutex try_lock success");
      if (mNeedDeleteConn)
      {
         InfoLog(<< "Connection::finalizeConnection mNeedDeleteConn is true");
         // Cleared under the lock, so that one call alone gets to delete.
         mNeedDeleteConn = false;
         doDelete = true;
      }
      else
      {
         InfoLog(<< "Connection::finalizeConnection mNeedDeleteConn is false");
      }
      // The mutex is a member and must be unlocked before the object is deleted.
      mFinalizeMutex.unlock();
      InfoLog(<< "Connection::finalizeConnection mutex unlock");
   }
   else
   {
      InfoLog(<< "Connection::finalizeConnection mutex try_lock failed, "
              << "already locked by other thread!");
   }
   if (doDelete)
   {
      std::this_thread::sleep_for(std::chrono::microseconds(1));
      delete this;
   }
   InfoLog(<< "Connection::finalizeConnection ---");
   // The local flag is all that may be used here, as the object may be gone.
   return doDelete;
}

void Connection::onDoubleCRLF()
{
   if (InteropHelper::theOutboundVersion >= 8)
   {
      DebugLog(<< "Sending response CRLF (aka pong).");
      // The queue takes ownership of the record, and the answer goes out behind whatever is
      // already waiting.
      requestWrite(new SendData(mWho, Symbols::CRLF, Data::Empty(), Data::Empty()));
   }
}

void Connection::onSingleCRLF()
{
   DebugLog(<< "Received response CRLF (aka pong).");
   if (mTransport)
   {
      mTransport->keepAlivePong(mWho);
   }
}

bool Connection::admitFraming(std::size_t extra)
{
   // Without a transport or socket the connection was never registered, so no budget applies and
   // the framing is admitted.
   return mTransport == nullptr || getSocket() == 0 ||
          getConnectionManager().admitFraming(*this, extra);
}

void Connection::framingChanged(std::size_t before, std::size_t after)
{
   if (mTransport != nullptr && getSocket() != 0)
   {
      getConnectionManager().framingChanged(*this, before, after);
   }
}

// Stands in for a socket with nothing to read: zero ends the read loop without closing.
int Connection::read(char*, int)
{
   return 0;
}

int Connection::write(const char*, int)
{
   return 0;
}

bool Connection::wsProcessHandshake(int, bool& dropConnection)
{
   // Without this, read() would report the bytes as handled and wait for more of the handshake.
   dropConnection = true;
   return false;
}

bool Connection::wsProcessData(int)
{
   return false;
}

SendData* Connection::wsFrame(const SendData&)
{
   // Null makes performWrite() return -1 with the queued record still in place.
   return nullptr;
}

std::ostream& operator<<(std::ostream& strm, const Connection& c)
{
   strm << "CONN: " << static_cast<const void*>(&c) << " " << c.getSocket() << " " << c.who();
   return strm;
}

}  // namespace resip
