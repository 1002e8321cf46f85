#include "msrp/MsrpConnection.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "msrp/MsrpTlsSocket.h"
#include "runtime/Log.h"

namespace msrp {

namespace {

double SecondsSince(std::chrono::system_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::system_clock::now() - t0).count();
}

}  // namespace

MsrpConnection::MsrpConnection(const std::string& interfaceName, const MsrpAddress& local,
                               const MsrpAddress& remote, Listener* listener)
    : mInterfaceName(interfaceName), mLocal(local), mRemote(remote), mListener(listener) {}

MsrpConnection::~MsrpConnection() {
  // Close is the owner's job; doing it here as well keeps a forgotten one from leaving
  // threads running on a freed object.
  Close(false);
  delete mSocket;
}

void MsrpConnection::setFingerprint(std::string fingerprint) {
  std::lock_guard<std::mutex> guard(mGuard);
  mFingerprint = fingerprint;
}

std::string MsrpConnection::getFingerprint() {
  std::lock_guard<std::mutex> guard(mGuard);
  return mFingerprint;
}

int MsrpConnection::Open(const MsrpSocketConfig& config) {
  IMS_LOG(2, "%s: state = %d", METHOD_NAME, mState.load());
  std::lock_guard<std::mutex> guard(mGuard);
  if (mConnectThread || mClosing) {
    IMS_LOG(1, "%s: non-Idle state! %d", METHOD_NAME, mState.load());
    return -1;
  }
  try {
    mConnectThread = new std::thread(&MsrpConnection::ConnectThread, this, config);
  } catch (const std::system_error& e) {
    throw std::system_error(e.code(), "thread constructor failed");
  }
  return 0;
}

void MsrpConnection::ConnectThread(MsrpSocketConfig config) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  IMS_LOG(2, "%s: state = %d", METHOD_NAME, mState.load());
  if (mState.load() != IDLE) {
    IMS_LOG(1, "%s: non-Idle state! %d", METHOD_NAME, mState.load());
    return;
  }
  mState.store(CONNECTING);
  bool reported = false;
  try {
    int result = Connect(config);
    {
      // Decided under the guard: a Close either cut this connect short or finds it done.
      std::lock_guard<std::mutex> guard(mGuard);
      if (result == 0 && mClosing) result = -1;
      mState.store(result == 0 ? CONNECTED : CLOSED);
    }
    reported = true;
    if (result != 0) {
      if (mListener) mListener->OnConnected(false);
      return;
    }
    // A passive connection that awaits its first message is reported once that has come.
    if (mListener && !mAwaitingFirst) mListener->OnConnected(true);
    try {
      std::thread* receive = new std::thread(&MsrpConnection::ReceiveLoop, this);
      std::lock_guard<std::mutex> guard(mGuard);
      mReceiveThread = receive;
    } catch (const std::system_error& e) {
      IMS_LOG(1, "%s: receive thread failed: %s", METHOD_NAME, e.what());
      mState.store(DISCONNECTED);
      if (mListener) mListener->OnSocketFailure();
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread: the listener hears of a failed connect or a lost one.
    IMS_LOG(1, "%s: connect failed: %s", METHOD_NAME, e.what());
    if (!reported) {
      mState.store(CLOSED);
      if (mListener) mListener->OnConnected(false);
    } else if (mState.load() == CONNECTED) {
      mState.store(DISCONNECTED);
      if (mListener) mListener->OnSocketFailure();
    }
  }
}

MsrpSocket* MsrpConnection::CreateSocket(const MsrpSocketConfig& config) {
  if (config.mTlsContext) return new MsrpTlsSocket(mRemote.mHost, mInterfaceName, config.mTlsContext);
  return new MsrpSocket(mRemote.mHost, mInterfaceName);
}

void MsrpConnection::SetSocket(MsrpSocket* socket) {
  std::lock_guard<std::mutex> guard(mGuard);
  delete mSocket;
  mSocket = socket;
  // A Close that came while the socket was being made still cuts this connect short.
  if (mClosing && mSocket) mSocket->Interrupt();
}

void MsrpConnection::InterruptSocket() {
  std::lock_guard<std::mutex> guard(mGuard);
  mClosing = true;
  // Only a connect still in progress; a connection already up is closed gracefully.
  if (mState.load() == CONNECTING && mSocket) mSocket->Interrupt();
}

int MsrpConnection::Connect(const MsrpSocketConfig& config) {
  SetSocket(CreateSocket(config));
  mSocket->Configure(config);
  if (mSocket->Bind(mLocal.mHost.c_str(), mLocal.mPort) != 0) {
    IMS_LOG(1, "%s: failed to bind local port!", METHOD_NAME);
    return -1;
  }
  mSocket->setFingerprint(getFingerprint());
  return OpenSocket();
}

int MsrpConnection::OpenSocket() { return mSocket->Connect(mRemote.mHost, mRemote.mPort); }

void MsrpConnection::ReceiveLoop() {
  IMS_LOG(2, "%s: start", METHOD_NAME);
  auto t0 = std::chrono::system_clock::now();
  const double timeout = mSocket->GetConfig().mReceiveTimeout;
  int kept = 0;
  // Whether the peer not yet bound has sent anything.
  bool spoke = false;
  try {
    while (mState.load() == CONNECTED) {
      if (kept >= RECEIVE_BUFFER_SIZE) {
        // One header block filled the whole buffer: nothing sane can follow.
        IMS_LOG(1, "%s: receive buffer full! terminating socket connection!", METHOD_NAME);
        break;
      }
      if (mAwaitingFirst && mSocket->WaitForPeerBytes(FIRST_MESSAGE_GRACE_MS) == 0) {
        IMS_LOG(1, "%s: peer silent, the next one is awaited", METHOD_NAME);
        if (mState.load() != CONNECTED || AcceptNextPeer() != 0) break;
        kept = 0;
        spoke = false;
        t0 = std::chrono::system_clock::now();
        continue;
      }
      int n = mSocket->Recv(mBuffer + kept, RECEIVE_BUFFER_SIZE - kept, 0);
      IMS_LOG(4, "%s: read from socket len = %d, offset = %d", METHOD_NAME, n, kept);
      if (n == 0) {
        IMS_LOG(2, "%s: Socket Connection is closed.", METHOD_NAME);
        break;
      }
      if (n < 0) {
        const int err = errno;
        IMS_LOG(1, "%s: read error, errno = %d!", METHOD_NAME, err);
        const double elapsed = SecondsSince(t0);
        if (mAwaitingFirst && (err == EAGAIN || err == EWOULDBLOCK)) {
          // Not yet the session's: a peer that stops half-way gives way as a silent one.
          if (mState.load() != CONNECTED || AcceptNextPeer() != 0) break;
          kept = 0;
          spoke = false;
          t0 = std::chrono::system_clock::now();
          continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK || (err == EINTR && elapsed > timeout + 0.5)) {
          IMS_LOG(2, "%s: %lf elapsed.", METHOD_NAME, elapsed);
          if (mListener) mListener->OnSocketReadTimeout();
          t0 = std::chrono::system_clock::now();
        }
        if (err == EINTR || err == ENOBUFS || err == EAGAIN || err == EWOULDBLOCK) continue;
        IMS_LOG(1, "%s: terminating socket connection! %d", METHOD_NAME, err);
        break;
      }
      spoke = true;
      int rest = ProcessReceivedData(mBuffer, kept + n);
      if (rest == kPeerDropped) {
        if (mState.load() != CONNECTED || AcceptNextPeer() != 0) break;
        kept = 0;
        spoke = false;
        t0 = std::chrono::system_clock::now();
        continue;
      }
      if (rest < 0) {
        IMS_LOG(1, "%s: terminating socket connection! %d", METHOD_NAME, EPROTO);
        break;
      }
      kept = rest;
      t0 = std::chrono::system_clock::now();
      IMS_LOG(4, "%s: will continue parsing from %d", METHOD_NAME, kept);
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread: the stream ends as on a protocol error.
    IMS_LOG(1, "%s: terminating socket connection! %s", METHOD_NAME, e.what());
  }
  IMS_LOG(2, "%s: finish", METHOD_NAME);
  mState.store(DISCONNECTED);
  if (!mListener) return;
  // Never reported connected: no peer of the session came, as when none is accepted. One that
  // broke off in its first message ends as a lost connection would.
  if (mAwaitingFirst && !spoke) {
    mListener->OnConnected(false);
  } else {
    mListener->OnSocketFailure();
  }
}

void MsrpConnection::AwaitFirstMessage() {
  if (!mListener || !mListener->ChecksFirstMessage()) {
    KeepPeer();
    return;
  }
  mAwaitingFirst = true;
  mParser.Reset();
}

void MsrpConnection::DropPeer() {
  std::lock_guard<std::mutex> write(mWriteLock);
  if (mSocket) mSocket->DropPeer();
}

int MsrpConnection::ProcessReceivedData(char* buffer, int length) {
  int position = 0;
  while (position < length) {
    int consumed = mParser.Parse(buffer + position, length - position);
    position += consumed;
    if (mParser.IsFailed()) return -1;
    if (mParser.GetState() == MsrpParser::COMPLETE) {
      std::unique_ptr<IncomingData> message = mParser.GetParsedMessage();
      if (mAwaitingFirst && message) {
        if (mListener && !mListener->TakesConnection(*message)) return kPeerDropped;
        mAwaitingFirst = false;
        KeepPeer();
        if (mListener) mListener->OnConnected(true);
      }
      if (mListener) mListener->OnReceive(std::move(message));
      continue;
    }
    if (consumed == 0) {
      IMS_LOG(4, "%s: not enough data to parse", METHOD_NAME);
      break;
    }
  }
  const int rest = length - position;
  if (rest > 0 && position > 0) std::memmove(buffer, buffer + position, static_cast<size_t>(rest));
  return rest;
}

int MsrpConnection::SendChunk(unsigned char* data, int length) {
  IMS_LOG(4, "%s: Try to send %d bytes", METHOD_NAME, length);
  if (mState.load() != CONNECTED || !mSocket) {
    IMS_LOG(1, "%s: Not connected!", METHOD_NAME);
    return -1;
  }
  int n;
  {
    std::lock_guard<std::mutex> write(mWriteLock);
    n = mSocket->Send(reinterpret_cast<char*>(data), length, 0);
  }
  if (n < 0) {
    IMS_LOG(1, "%s: Failed %d", METHOD_NAME, n);
    return -1;
  }
  IMS_LOG(4, "%s: MSRP MSG SEND: SUCCESS!! [%d]", METHOD_NAME, n);
  return n;
}

int MsrpConnection::Close(bool) {
  std::unique_lock<std::recursive_mutex> lock(mMutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A connect is running: make its connect, accept or handshake fail now rather than
    // when its timeouts run out.
    InterruptSocket();
    lock.lock();
  }
  {
    std::lock_guard<std::mutex> guard(mGuard);
    mClosing = true;
  }
  IMS_LOG(2, "%s: state = %d", METHOD_NAME, mState.load());
  const int state = mState.load();
  if (state != CLOSED) {
    // Set before the receive thread is woken, so that its end (DISCONNECTED) always comes last.
    mState.store(CLOSED);
    if (mSocket) {
      // Wakes the receive thread; the descriptor itself is released once it has ended.
      mSocket->Shutdown(state == CONNECTING || state == CONNECTED);
    } else {
      IMS_LOG(2, "%s: Open() not called!", METHOD_NAME);
    }
  }
  lock.unlock();

  std::thread* connect;
  std::thread* receive;
  {
    std::lock_guard<std::mutex> guard(mGuard);
    connect = mConnectThread;
    mConnectThread = nullptr;
  }
  if (connect) {
    if (connect->joinable()) connect->join();
    delete connect;
    IMS_LOG(2, "%s: Connect thread is joined.", METHOD_NAME);
  }
  {
    std::lock_guard<std::mutex> guard(mGuard);
    receive = mReceiveThread;
    mReceiveThread = nullptr;
  }
  if (receive) {
    if (receive->joinable()) receive->join();
    delete receive;
    IMS_LOG(2, "%s: Receive thread is joined.", METHOD_NAME);
  }
  std::lock_guard<std::recursive_mutex> relock(mMutex);
  // Also a listener a passive socket still keeps.
  if (mSocket && mSocket->Close(false) != 0) {
    IMS_LOG(1, "%s: close socket failed!", METHOD_NAME);
    return -1;
  }
  return 0;
}

}  // namespace msrp
