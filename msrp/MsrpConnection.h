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
  // front), or -1 when the stream must end.
  int ProcessReceivedData(char* buffer, int length);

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
  char mBuffer[RECEIVE_BUFFER_SIZE];
};

}  // namespace msrp
