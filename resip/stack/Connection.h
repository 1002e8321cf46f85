#pragma once

#include <iosfwd>
#include <mutex>

#include "resip/stack/ConnectionBase.h"
#include "rutil/FdPoll.h"
#include "rutil/IntrusiveListElement.h"

namespace resip
{

class ConnectionManager;

// One connected socket of a stream transport. Created for an accepted or connected
// socket, it registers itself with its transport's connection manager and unregisters in
// its destructor. Stack thread only. Whoever calls performReads, performWrites,
// processPollEvent or finalizeConnection must not touch the connection after they report
// it gone.
class Connection : public ConnectionBase,
                   public IntrusiveListElement<Connection*>,
                   public IntrusiveListElement1<Connection*>,
                   public IntrusiveListElement2<Connection*>,
                   public IntrusiveListElement3<Connection*>,
                   public FdPollItemIf
{
public:
   typedef IntrusiveListElement<Connection*> ConnectionLruList;
   typedef IntrusiveListElement1<Connection*> ConnectionReadList;
   typedef IntrusiveListElement2<Connection*> ConnectionWriteList;
   typedef IntrusiveListElement3<Connection*> FlowTimerLruList;

   // Largest read offered to the socket at once.
   static constexpr int MaxReadSize = 8192;
   // Reads of one connection in one readiness pass: the others and the datagram socket
   // get their turn before it is read again.
   static constexpr unsigned int MaxReadsPerPass = 8;

   // When set, the first write of a connection whose post-connect callback is pending
   // calls the transport's socket callback.
   static bool mEnablePostConnectSocketFuncCall;

   Connection(Transport* transport, const Tuple& who, int fd, Compression& compression);
   ~Connection() override;

   int getSocket() const { return static_cast<int>(mWho.mFlowKey); }
   ConnectionManager& getConnectionManager() const;

   // Takes the record; it is written when the socket is writable.
   void requestWrite(SendData* data);
   void ensureWritable();
   // One write: bytes written, 0 (nothing written, or a command consumed), -1 (close).
   int performWrite();
   // False when the connection was finalised (it is gone).
   bool performWrites(unsigned int max = 0);
   // One read of at most MaxReadSize bytes and its framing: bytes, 0, or -1 (close).
   int read();
   // False when the connection was finalised (it is gone).
   bool performReads(unsigned int max = 0);

   void processPollEvent(FdPollEventMask mask) override;

   // Deletes the connection unless another finalisation holds it; true when deleted.
   bool finalizeConnection();

   void setNeedSocketReset(bool reset) { mNeedSocketReset = reset; }
   bool needSocketReset() const { return mNeedSocketReset; }
   void enableFlowTimer();
   bool isFlowTimerEnabled() const { return mFlowTimerEnabled; }
   bool isInWritable() const { return mInWritable; }
   // Accepted from a peer rather than opened by the stack.
   bool isInbound() const { return mInbound; }
   void removeFrontOutstandingSend();
   // Reading waits while what this connection delivered is not yet consumed.
   bool isReadHeld() const { return mReadHeld; }
   // Bytes queued to write, with each record's own size.
   std::size_t queuedSendBytes() const { return mQueuedSendBytes; }
   // The queue passed its bound: the connection is to be closed.
   bool sendQueueOverflowed() const { return mSendOverflow; }
   // When the send queue last moved (a write, or the first record into an empty queue).
   uint64_t lastSendProgress() const { return mLastSendProgress; }
   // Decrypted bytes wait inside the connection, which the socket's readiness won't show.
   virtual bool hasBufferedData() { return false; }

   void onDoubleCRLF() override;
   void onSingleCRLF() override;

   virtual bool hasDataToRead() { return true; }
   virtual bool isGood() { return true; }
   virtual bool isWritable() { return true; }
   // True while a lower layer (a TLS handshake) owns the socket's writes.
   virtual bool transportWrite() { return false; }
   virtual int read(char* buffer, int count);
   virtual int write(const char* buffer, int count);

   // Set by the TCP transport on a connection it opened.
   bool mRequestPostConnectSocketFuncCall = false;

protected:
   friend class ConnectionManager;

   // WebSocket hooks of the read and write paths; a plain stream has none of these
   // formats, so reaching them closes the connection.
   virtual bool wsProcessHandshake(int bytesRead, bool& dropConnection);
   virtual bool wsProcessData(int bytesRead);
   virtual SendData* wsFrame(const SendData& data);

   bool admitFraming(std::size_t extra) override;
   void framingChanged(std::size_t before, std::size_t after) override;

private:
   std::mutex mFinalizeMutex;
   bool mInWritable = false;
   bool mFlowTimerEnabled = false;
   bool mNeedSocketReset = false;
   bool mNeedDeleteConn = true;
   bool mInbound = false;  // set and cleared by the manager
   bool mReadHeld = false;  // set and cleared by the manager
   bool mDoomed = false;    // given up by the manager's budget; closed on its next pass
   bool mSendOverflow = false;
   std::size_t mQueuedSendBytes = 0;
   uint64_t mLastSendProgress = 0;
   FdPollItemHandle mPollItemHandle = nullptr;
};

std::ostream& operator<<(std::ostream& strm, const Connection& c);

}  // namespace resip
