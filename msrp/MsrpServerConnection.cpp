#include "msrp/MsrpServerConnection.h"

#include "msrp/MsrpTlsSocket.h"
#include "runtime/Log.h"

namespace msrp {

MsrpServerConnection::MsrpServerConnection(const std::string& interfaceName,
                                           const MsrpAddress& local, const MsrpAddress& remote,
                                           Listener* listener)
    : MsrpConnection(interfaceName, local, remote, listener) {}

// Closed here already: the connect thread may still be in OpenSocket of this class.
MsrpServerConnection::~MsrpServerConnection() { Close(false); }

MsrpSocket* MsrpServerConnection::CreateSocket(const MsrpSocketConfig& config) {
  const std::string& host = GetLocalAddress().mHost;
  if (config.mTlsContext) return new MsrpTlsSocket(host, GetInterfaceName(), config.mTlsContext);
  return new MsrpSocket(host, GetInterfaceName());
}

int MsrpServerConnection::OpenSocket() {
  MsrpSocket* socket = GetSocket();
  int result = -1;
  __kernel_sockaddr_storage peer{};
  // Checked before anything else happens on a connection (a TLS handshake): a stranger's is
  // closed at once and does not cost the session its peer.
  socket->AcceptOnlyFrom(GetRemoteAddress().mHost);
  if (socket->Listen() != 0) {
    IMS_LOG(1, "%s: listen failed!", METHOD_NAME);
  } else if (socket->Accept(&peer) != 0) {
    IMS_LOG(1, "%s: accept failed!", METHOD_NAME);
  } else {
    AwaitFirstMessage();
    result = 0;
  }
  if (result != 0) socket->Close(false);
  return result;
}

void MsrpServerConnection::KeepPeer() {
  if (MsrpSocket* socket = GetSocket()) socket->StopListening();
}

int MsrpServerConnection::AcceptNextPeer() {
  MsrpSocket* socket = GetSocket();
  if (socket == nullptr) return -1;
  DropPeer();
  __kernel_sockaddr_storage peer{};
  if (socket->Accept(&peer) != 0) {
    IMS_LOG(1, "%s: no other peer came", METHOD_NAME);
    return -1;
  }
  IMS_LOG(2, "%s: next peer accepted", METHOD_NAME);
  AwaitFirstMessage();
  return 0;
}

}  // namespace msrp
