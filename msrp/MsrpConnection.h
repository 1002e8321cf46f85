#pragma once
// The one TCP (or TLS) connection of an MSRP session, opened actively. A connect thread sets
// it up; a receive thread then reads, parses and hands complete messages to the listener.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "msrp/IncomingData.h"
#include "msrp/MsrpAddress.h"
#include "msrp/MsrpParser.h"
#include "msrp/MsrpSocket.h"
#include "msrp/MsrpSocketConfig.h"

namespace msrp {

class MsrpConnection {
 public:
  // Called on the connection's threads; a listener never calls Close from them.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnConnected(bool success) = 0;
    virtual void OnReceive(std::unique_ptr<IncomingData> message) = 0;
    virtual void OnSocketFailure() = 0;
    virtual void OnSocketReadTimeout() = 0;
    // Whether a connection the passive side accepted is bound by its first message (see
    // TakesConnection); when not, the first peer is the one, taken at accept.
    virtual bool ChecksFirstMessage() const { return false; }
    // The first message on a connection the passive side accepted: false when it is another
    // session's (the listener answers it as it sees fit). That peer is then dropped and the
    // next one awaited within the wait for the peer; only the first message binds. Such a
    // connection is reported connected only once its first message is taken, before that
    // message: nothing the listener writes on OnConnected can reach a peer then dropped.
    virtual bool TakesConnection(IncomingData& /*first*/) { return true; }
  };

  enum State { IDLE = 0, CONNECTING = 1, CONNECTED = 2, DISCONNECTED = 3, CLOSED = 4 };
  static constexpr int RECEIVE_BUFFER_SIZE = 1048576;

  MsrpConnection(const std::string& interfaceName, const MsrpAddress& local,
                 const MsrpAddress& remote, Listener* listener);
  virtual ~MsrpConnection();
  MsrpConnection(const MsrpConnection&) = delete;
  MsrpConnection& operator=(const MsrpConnection&) = delete;

  // Starts the connect thread; the outcome arrives as OnConnected. -1 when already opened.
  int Open(const MsrpSocketConfig& config);
  // The connect thread's work: 0 or -1.
  int Connect(const MsrpSocketConfig& config);
  // Bytes written, or -1 (also when not connected).
  int SendChunk(unsigned char* data, int length);
  // Closes the socket and joins both threads; a connect in progress is cut short.
  int Close(bool unused = false);

  // Largest body the parser takes in one message; a longer one ends the connection.
  void SetMaxContentLength(int64_t length) { mParser.SetMaxContentLength(length); }

  void setFingerprint(std::string fingerprint);
  std::string getFingerprint();
  int GetState() const { return mState.load(); }

 protected:
  virtual MsrpSocket* CreateSocket(const MsrpSocketConfig& config);
  virtual int OpenSocket();

  void ReceiveLoop();
  // Hands every complete message to the listener; the unconsumed length (moved to the
  // front), -1 when the stream must end, kPeerDropped when the peer is not the session's.
  int ProcessReceivedData(char* buffer, int length);
  static constexpr int kPeerDropped = -2;
  // What a peer that has said nothing yet is given before another peer takes its place: an
  // active end sends its first SEND as soon as it has connected.
  static constexpr int FIRST_MESSAGE_GRACE_MS = 2000;

  // A passive connection's peer is the session's only once its first message is: until then
  // a peer whose first message is another session's is dropped and the next one accepted
  // (one that just leaves ends the connection: the session's own peer may have closed), and
  // so is a silent one once another peer knocks after FIRST_MESSAGE_GRACE_MS; none is waited
  // for past the wait for the peer. Without the listener's check the peer is kept at once.
  // Set on the connect thread before the receive thread starts, then read and changed on the
  // receive thread only.
  void AwaitFirstMessage();
  // The peer that sent the first message is kept.
  virtual void KeepPeer() {}
  // Drops the peer and accepts the next one in what is left of the wait: 0, or -1 when
  // none comes (an active connection has no other).
  virtual int AcceptNextPeer() { return -1; }
  // The socket's peer dropped, under the write lock: no chunk is half-way through it.
  void DropPeer();

  // The socket of the current connect; null before the first.
  MsrpSocket* GetSocket() const { return mSocket; }
  const std::string& GetInterfaceName() const { return mInterfaceName; }
  const MsrpAddress& GetLocalAddress() const { return mLocal; }
  const MsrpAddress& GetRemoteAddress() const { return mRemote; }

 private:
  void ConnectThread(MsrpSocketConfig config);
  void SetSocket(MsrpSocket* socket);
  void InterruptSocket();

  std::string mFingerprint;
  MsrpSocket* mSocket = nullptr;
  std::string mInterfaceName;
  MsrpAddress mLocal;
  MsrpAddress mRemote;
  std::atomic<int> mState{IDLE};
  Listener* mListener;
  // Held by the connect thread for the whole connect and by Close while it closes.
  std::recursive_mutex mMutex;
  std::thread* mConnectThread = nullptr;
  std::thread* mReceiveThread = nullptr;
  MsrpParser mParser;
  // Guards the fingerprint, the thread pointers and the socket pointer against Close, which
  // may come from another thread while a connect runs.
  std::mutex mGuard;
  bool mClosing = false;
  // Held by each write and while a peer is dropped.
  std::mutex mWriteLock;
  bool mAwaitingFirst = false;
  char mBuffer[RECEIVE_BUFFER_SIZE];
};

}  // namespace msrp
